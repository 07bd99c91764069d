#pragma once

#include "platform/KeyMonitor.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <map>
#include <string>

class QDBusMessage;
class QDBusServiceWatcher;
class QTimer;

namespace velmora::linux_backend {

/// The hotkey as a shortcut of the desktop's global-shortcuts portal (KDE Plasma, GNOME 48+,
/// Hyprland), for Wayland sessions where we may not read the keyboard ourselves. Two shortcuts:
/// "dictate", whose activation is the hotkey going down and deactivation the hotkey coming up
/// (the controller's own rules make a short one a tap), and "cancel", which is Escape. The user
/// picks the keys in the desktop's shortcut settings; we only suggest the hotkey's.
///
/// Available once the session is created and the shortcuts bound, not before: a frontend offers
/// the interface even where no backend of this desktop implements it. A session the desktop
/// closes is created again; so is one lost with the portal itself (it went away and came back).
/// Main thread.
class PortalGlobalShortcuts : public QObject, public platform::KeyMonitor {
    Q_OBJECT
public:
    static constexpr const char* kDictate = "dictate";
    static constexpr const char* kCancel = "cancel";
    /// The name our session asks for: KDE Plasma keeps the user's keys under it.
    static constexpr const char* kSessionToken = "velmora_dictation";

    enum class State {
        idle,    ///< nothing asked yet
        opening, ///< creating the session or binding the shortcuts
        bound,   ///< the shortcuts are in place: the hotkey comes through here
        failed,  ///< the portal is missing or refused; `error` says why
    };

    /// `preferredTrigger`: the key we suggest for "dictate" in the portal's shortcut syntax
    /// ("CTRL+ALT+d", "F9"), empty for none.
    PortalGlobalShortcuts(QDBusConnection bus, QString preferredTrigger, QObject* parent = nullptr);
    ~PortalGlobalShortcuts() override;

    /// Creates the session and binds the shortcuts, unless that is already under way or done.
    void open();
    State state() const { return state_; }
    bool available() const { return state_ == State::bound; }
    /// Why the portal path is not available, in the user's words.
    std::string error() const { return error_; }
    /// The key suggested for a hotkey (`platform::key::rightAlt` …): none, as things are.
    static QString triggerFor(std::uint16_t keyCode);
    /// What the portal says the shortcuts are bound to, by id, where it says it (an empty
    /// one: the desktop says the shortcut has no key).
    std::map<std::string, std::string> triggers() const { return triggers_; }
    /// Whether the hotkey can come through here: bound, and the desktop does not say that
    /// "dictate" has no key (or it has been pressed anyway).
    bool bringsKey() const;

    std::optional<platform::MonitorToken>
    addGlobalMonitor(std::uint64_t mask, std::function<void(const platform::KeyEvent&)> handler) override;
    /// Our own windows get no shortcut events of their own: the desktop sends one to the session.
    std::optional<platform::MonitorToken> addLocalMonitor(
        std::uint64_t mask,
        std::function<std::optional<platform::KeyEvent>(const platform::KeyEvent&)> handler) override;
    void removeMonitor(platform::MonitorToken token) override;
    /// A shortcut the desktop binds can be any key: the keymap does not limit it.
    std::string hotkeyUnavailableReason(std::uint16_t) override { return {}; }
    /// The key the desktop says "dictate" has, once it brings the hotkey; a key it has but does
    /// not name is the one from its settings.
    std::string desktopKeyTitle() const override;
    /// Runs after every change of `state()` or `triggers()`.
    void setKeymapChangeHandler(std::function<void()> handler) override { keysChanged_ = std::move(handler); }

signals:
    /// `state()` or `triggers()` changed.
    void stateChanged();

private slots:
    void onActivated(const QDBusMessage& signal);
    void onDeactivated(const QDBusMessage& signal);
    void onSessionClosed(const QDBusMessage& signal);
    void onShortcutsChanged(const QDBusMessage& signal);

private:
    void takeTriggers(const QVariant& shortcuts);
    /// Whether the signal is about our session; `id` gets the shortcut's.
    bool ours(const QDBusMessage& signal, QString& id) const;
    void bind();
    void setState(State state, std::string error = {});
    /// Forgets the session (closed, or gone with the portal); a held hotkey is let go.
    void dropSession();
    /// As `dropSession`, and the portal is told to close it.
    void closeSession();
    void reopenLater();
    void hotkey(bool down);
    void deliver(const platform::KeyEvent& event, std::uint64_t mask);
    void listenToSession(bool listen);

    QDBusConnection bus_;
    QString preferredTrigger_;
    QDBusServiceWatcher* watcher_ = nullptr;
    QTimer* reopenTimer_ = nullptr;
    State state_ = State::idle;
    std::string error_;
    QString session_;
    double reopenDelay_ = 0;
    qint64 sessionSince_ = 0;
    bool held_ = false;
    bool cancelHeld_ = false;
    /// "dictate" has been pressed at least once: it has a key, whatever the desktop said.
    bool activated_ = false;
    /// The stable session name was refused this run: sessions get fresh names from now on.
    bool freshNames_ = false;
    std::map<std::string, std::string> triggers_;
    std::function<void()> keysChanged_;
    std::map<platform::MonitorToken, std::pair<std::uint64_t, std::function<void(const platform::KeyEvent&)>>>
        monitors_;
    platform::MonitorToken nextToken_ = 1;
};

} // namespace velmora::linux_backend
