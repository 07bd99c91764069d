#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace velmora::platform {

/// A keyboard event as the core sees it: macOS virtual key codes and modifier-flag bits
/// (right Option 61 / 0x40, right Command 54 / 0x10, right Control 62 / 0x2000, Fn 63 /
/// 0x800000, Escape 53). Backends translate their native events into this vocabulary.
struct KeyEvent {
    enum class Type { flagsChanged, keyDown };
    Type type = Type::keyDown;
    std::uint16_t keyCode = 0;
    std::uint64_t modifierFlags = 0;
};

inline constexpr std::uint64_t kFlagsChangedMask = 1u << 12; // event type 12
inline constexpr std::uint64_t kKeyDownMask = 1u << 10;      // event type 10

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

    /// Why the key with this core key code (61, 63, 54, 62) cannot serve as a hold-to-talk key
    /// on the keyboard as it is mapped now (absent, or a key that types characters or switches
    /// layouts), in the user's words; empty when it can. A key that cannot serve is still
    /// reported as usual: deciding what its presses mean is the caller's business.
    virtual std::string hotkeyUnavailableReason(std::uint16_t keyCode)
    {
        (void)keyCode;
        return {};
    }
    /// `handler` runs on the main thread after every change of the keymap (another layout
    /// loaded, keys remapped), so the answers above can be read again. One handler; a later
    /// call replaces it, an empty one removes it.
    virtual void setKeymapChangeHandler(std::function<void()> handler) { (void)handler; }
};

} // namespace velmora::platform
