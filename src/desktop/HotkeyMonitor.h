#pragma once

#include "HotkeyKind.h"
#include "platform/KeyMonitor.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace velmora {

/// Turns the chosen modifier's flags-changed events into strictly alternating `onDown` /
/// `onUp` calls (starting with `onDown`) and reports every key-down through `onOtherKey`.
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
    std::function<void(std::uint16_t keyCode)> onOtherKey;

    /// Stops, then installs the four monitors (global flags, local flags, global key-down,
    /// local key-down). Monitors the system refuses are skipped.
    void start();
    /// Removes every installed monitor and forgets a held key without calling `onUp`.
    void stop();
    bool isDown() const { return isDown_; }
    /// Tokens of the installed monitors, in installation order.
    const std::vector<platform::MonitorToken>& monitors() const { return monitors_; }

private:
    void handleFlags(const platform::KeyEvent& event);
    void handleKeyDown(const platform::KeyEvent& event);
    void keep(std::optional<platform::MonitorToken> token);

    std::shared_ptr<platform::KeyMonitor> keys_;
    std::vector<platform::MonitorToken> monitors_;
    bool isDown_ = false;
};

} // namespace velmora
