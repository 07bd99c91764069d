#pragma once

#include "platform/Keys.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace velmora::platform {

/// A keyboard event in Velmora's vocabulary (Keys.h). Backends translate their native events
/// into it.
struct KeyEvent {
    enum class Type { flagsChanged, keyDown };
    Type type = Type::keyDown;
    KeyCode keyCode = 0;
    ModifierFlags modifierFlags = 0;
    /// When the key moved, on the platform clock, where the backend knows it to be earlier than
    /// the event's delivery (a key binding's command that reached us late); empty: just now.
    std::optional<double> at = std::nullopt;
};

/// Which kinds of event a monitor asks for.
inline constexpr std::uint64_t kFlagsChangedMask = 1u << 12;
inline constexpr std::uint64_t kKeyDownMask = 1u << 10;

using MonitorToken = std::uint64_t;

/// System-wide keyboard observation; never swallows an event. Main thread: monitors are
/// added and removed there and handlers are called there. Modifier keys produce
/// flags-changed events only; key auto-repeat produces repeated key-down events.
/// A monitor the system refuses gives no token.
class KeyMonitor {
public:
    virtual ~KeyMonitor() = default;

    /// Events sent to other applications.
    virtual std::optional<MonitorToken> addGlobalMonitor(std::uint64_t mask,
                                                         std::function<void(const KeyEvent&)> handler) = 0;
    /// Events sent to this application; the handler returns the event to deliver.
    virtual std::optional<MonitorToken>
    addLocalMonitor(std::uint64_t mask, std::function<std::optional<KeyEvent>(const KeyEvent&)> handler) = 0;
    virtual void removeMonitor(MonitorToken token) = 0;

    /// Why this key (one of the hotkeys: right Alt, Fn, right Super, right Control) cannot serve as a
    /// hold-to-talk key on the keyboard as it is mapped now (absent, or a key that types characters or
    /// switches layouts), in the user's words; empty when it can. A key that cannot serve is still reported
    /// as usual: deciding what its presses mean is the caller's business.
    virtual std::string hotkeyUnavailableReason(KeyCode keyCode)
    {
        (void)keyCode;
        return {};
    }
    /// Where the desktop decides which key brings the hotkey (a shortcut the user sets in the
    /// desktop's own settings, and the key chosen in our menu does not reach us), that key as the
    /// desktop names it, to be said in place of the menu's title; empty otherwise.
    virtual std::string desktopKeyTitle() const { return {}; }
    /// `handler` runs on the main thread after every change of the keymap (another layout
    /// loaded, keys remapped) or of the desktop's key, so the answers above can be read again.
    /// One handler; a later call replaces it, an empty one removes it.
    virtual void setKeymapChangeHandler(std::function<void()> handler) { (void)handler; }
};

} // namespace velmora::platform
