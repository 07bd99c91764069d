#pragma once

#include "platform/KeyMonitor.h"
#include "platform/linux/desktop/SyntheticKeyLedger.h"
#include "platform/linux/x11/X11Connection.h"

#include <QObject>

#include <map>
#include <memory>
#include <set>

class QSocketNotifier;
class QTimer;

namespace velmora::linux_backend {

/// System-wide keyboard observation through XInput2 raw key events (XI 2.1 or later) on the
/// root window of a private X connection, read by a socket notifier in the Qt loop. Nothing is
/// grabbed, so every key still reaches the focused window. Raw events already include our own
/// windows: global monitors see everything, local monitors add nothing.
class XInput2KeyMonitor : public QObject, public platform::KeyMonitor {
    Q_OBJECT
public:
    explicit XInput2KeyMonitor(std::shared_ptr<SyntheticKeyLedger> ledger, QObject* parent = nullptr);
    ~XInput2KeyMonitor() override;

    std::optional<platform::MonitorToken>
    addGlobalMonitor(std::uint64_t mask, std::function<void(const platform::KeyEvent&)> handler) override;
    std::optional<platform::MonitorToken> addLocalMonitor(
        std::uint64_t mask,
        std::function<std::optional<platform::KeyEvent>(const platform::KeyEvent&)> handler) override;
    void removeMonitor(platform::MonitorToken token) override;
    std::string hotkeyUnavailableReason(std::uint16_t keyCode) override;
    void setKeymapChangeHandler(std::function<void()> handler) override;

    /// Whether raw key events can be had on this display (opens the connection on first use).
    bool available();

    /// Turns one raw key event into what the core sees, updating the held-modifier state.
    /// `keysym` is the key's first-level keysym: Escape is whatever key the keymap makes Escape
    /// (`caps:escape`, `caps:swapescape`), never simply the key at Escape's place.
    /// Exposed for the translation tests.
    std::optional<platform::KeyEvent> translate(unsigned xKeycode, unsigned long keysym, bool press);

private:
    bool open();
    void readEvents();
    /// After a request of ours outside readEvents: Xlib may have read key events along with the
    /// reply, and with the socket empty the notifier would not wake us for them.
    void readQueuedEventsSoon();
    void dispatch(const platform::KeyEvent& event);
    std::uint64_t currentFlags() const;
    void startRepeat(unsigned xKeycode);
    void repeatTick();
    void keymapChanged();
    static std::uint16_t keyCodeFor(unsigned xKeycode, unsigned long keysym);

    X11Connection connection_;
    std::shared_ptr<SyntheticKeyLedger> ledger_;
    QSocketNotifier* notifier_ = nullptr;
    int xiOpcode_ = 0;
    int xkbEventBase_ = -1;
    std::function<void()> keymapChangeHandler_;
    bool keymapChangePending_ = false;
    int state_ = 0; // 0 not tried, 1 open, -1 unavailable
    struct Monitor {
        std::uint64_t mask;
        std::function<void(const platform::KeyEvent&)> handler;
    };
    std::map<platform::MonitorToken, Monitor> globals_;
    std::set<platform::MonitorToken> locals_;
    platform::MonitorToken nextToken_ = 1;
    // Modifier keys held now (X keycode → flags it adds); Caps Lock toggles instead.
    std::map<unsigned, std::uint64_t> heldModifiers_;
    bool capsLock_ = false;
    // The server repeats held keys without raw events: the last key pressed and still held
    // repeats here at the keyboard's own delay and rate.
    QTimer* repeatTimer_ = nullptr;
    unsigned repeatKeycode_ = 0;
    unsigned long repeatKeysym_ = 0;
    int repeatIntervalMs_ = 40;
};

} // namespace velmora::linux_backend
