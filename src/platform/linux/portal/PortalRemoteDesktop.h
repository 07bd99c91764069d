#pragma once

#include "platform/KeySynth.h"
#include "platform/linux/evdev/UinputKeySynth.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <deque>
#include <string>
#include <utility>

class QDBusMessage;
class QDBusServiceWatcher;

namespace velmora::linux_backend {

/// The paste chord through the desktop's remote-desktop portal (GNOME, KDE Plasma), for Wayland
/// sessions whose compositor offers no virtual keyboard to us: a keyboard-only session, created
/// and started once per run, before the first paste, so that the desktop's consent question
/// (GNOME asks, KDE does not for programs outside a sandbox) comes at setup. Where the portal
/// can keep a consent (`version` 2 and later) we ask it to until revoked and hand out the
/// token that restores it; older ones ask once per run.
///
/// A started session first taps Control, which types nothing and is bound to nothing: Mutter
/// loses a new session's first key and what follows it at once.
///
/// The keys go out as evdev key codes: the compositor applies the session's layout to them, as
/// to a uinput keyboard, so the chord presses the key that gives Latin "v" there. Main thread.
class PortalRemoteDesktop : public QObject, public platform::KeySynth {
    Q_OBJECT
public:
    enum class State {
        idle,     ///< not started
        starting, ///< creating, selecting the keyboard, waiting for the consent
        started,  ///< the keys go through
        refused,  ///< the user said no
        failed,   ///< the portal is missing, failed, or the desktop ended the session
    };

    /// `restoreToken`: what a previous run's consent left, empty for none.
    PortalRemoteDesktop(QDBusConnection bus, UinputKeySynth::Layout layout, QString restoreToken = {},
                        QObject* parent = nullptr);
    ~PortalRemoteDesktop() override;

    /// Creates and starts the session unless that is under way or done; again after a refusal
    /// or a closed session (the user asked for it).
    void start();
    State state() const { return state_; }
    bool available() const { return state_ == State::started; }
    /// Why the keys do not go through, in the user's words.
    std::string error() const { return error_; }
    /// The token that restores this consent next run (empty where the portal keeps none).
    QString restoreToken() const { return restoreToken_; }
    /// The frontend's interface version, once read (0 before).
    uint portalVersion() const { return version_; }

    bool post(const platform::SyntheticKeyEvent& event) override;
    /// Taps the layout's spare key; false when it has none or the session is not started.
    bool maskHeldModifier() override;

signals:
    void stateChanged();
    /// A new restore token arrived: the caller keeps it in the settings.
    void restoreTokenChanged(const QString& token);

private slots:
    void onSessionClosed(const QDBusMessage& signal);

private:
    void createSession();
    void selectDevices();
    void startSession();
    void setState(State state, std::string error = {});
    /// Forgets the session and the keys not yet sent; requests under way still answer.
    void forgetSession();
    /// As `forgetSession`, and the requests under way are abandoned.
    void dropSession();
    bool send(const std::vector<input_event>& events);
    void sendNext();
    /// Queues the harmless key that a new session's first may be lost to, and a pause after it.
    void wakeKeyboard();

    QDBusConnection bus_;
    UinputKeySynth chord_;
    QString restoreToken_;
    QDBusServiceWatcher* watcher_ = nullptr;
    State state_ = State::idle;
    std::string error_;
    QString session_;
    uint version_ = 0;
    struct PendingKey {
        int code = 0; ///< evdev
        uint pressed = 0;
        /// The next key waits a moment after this one (the compositor is still taking the first).
        bool pauseAfter = false;
    };
    /// Keys waiting for the previous one to be taken.
    std::deque<PendingKey> pending_;
    /// A key is on its way, or the pause after one runs.
    bool sending_ = false;
    /// Sessions let go so far: answers and pauses of an earlier one change nothing.
    unsigned sessionCount_ = 0;
    /// The portal was not running at `start`: started when it comes.
    bool waitingForPortal_ = false;
};

} // namespace velmora::linux_backend
