#pragma once

#include "HotkeyKind.h"
#include "platform/KeyMonitor.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace velmora {

/// Turns the chosen modifier's flags-changed events into strictly alternating `onDown` /
/// `onUp` calls (starting with `onDown`) and reports every key-down through `onOtherKey`.
/// Another modifier pressed while the key is held is reported through `onOtherKey` too (it is
/// a shortcut or a layout switch such as Alt+Shift, not dictation), and a press of the key
/// while another modifier is already held, or while the keymap gives the key another role
/// (AltGr, a layout switch), is no press at all.
/// It only detects; what a press means is the owner's business. Main thread only.
/// Create with `std::make_shared`: the installed handlers hold the monitor weakly.
class HotkeyMonitor : public std::enable_shared_from_this<HotkeyMonitor> {
public:
    HotkeyMonitor(std::shared_ptr<platform::KeyMonitor> keys, HotkeyKind kind);
    ~HotkeyMonitor();
    HotkeyMonitor(const HotkeyMonitor&) = delete;
    HotkeyMonitor& operator=(const HotkeyMonitor&) = delete;

    /// Read at every flags-changed event; restart after changing it.
    HotkeyKind kind;
    std::function<void()> onDown;
    std::function<void()> onUp;
    std::function<void(platform::KeyCode keyCode)> onOtherKey;

    /// Stops, then installs the four monitors (global flags, local flags, global key-down,
    /// local key-down). Monitors the system refuses are skipped.
    void start();
    /// Removes every installed monitor and forgets a held key without calling `onUp`.
    void stop();
    bool isDown() const { return isDown_; }
    /// Why the watched key cannot serve on the keyboard as mapped now; empty when it can.
    std::string unavailableReason() const;
    /// During `onDown` / `onUp`: when the key moved, where the event says it was earlier than now.
    std::optional<double> eventTime() const { return eventTime_; }
    /// Tokens of the installed monitors, in installation order.
    const std::vector<platform::MonitorToken>& monitors() const { return monitors_; }

private:
    void handleFlags(const platform::KeyEvent& event);
    void handleKeyDown(const platform::KeyEvent& event);
    void handleOtherModifier(const platform::KeyEvent& event);
    void keep(std::optional<platform::MonitorToken> token);

    std::shared_ptr<platform::KeyMonitor> keys_;
    std::vector<platform::MonitorToken> monitors_;
    bool isDown_ = false;
    std::optional<double> eventTime_;
    // Other modifier keys held now, by key code, as their flags-changed events tell.
    std::set<platform::KeyCode> othersHeld_;
};

} // namespace velmora
