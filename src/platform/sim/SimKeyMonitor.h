#pragma once

#include "platform/KeyMonitor.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velmora::sim {

/// Keyboard observation driven by the test. Events sent "to another application" reach the
/// global monitors, events sent "to this application" reach the local ones, each only if
/// its mask selects the event's type. Nothing is swallowed: what the local handlers return
/// is what this application receives.
class SimKeyMonitor : public platform::KeyMonitor {
public:
    enum class Scope { global, local };
    struct Installed {
        platform::MonitorToken token;
        Scope scope;
        std::uint64_t mask;
    };

    std::optional<platform::MonitorToken>
    addGlobalMonitor(std::uint64_t mask, std::function<void(const platform::KeyEvent&)> handler) override;
    std::optional<platform::MonitorToken> addLocalMonitor(
        std::uint64_t mask,
        std::function<std::optional<platform::KeyEvent>(const platform::KeyEvent&)> handler) override;
    void removeMonitor(platform::MonitorToken token) override;
    std::string hotkeyUnavailableReason(std::uint16_t keyCode) override;
    void setKeymapChangeHandler(std::function<void()> handler) override;
    std::string desktopKeyTitle() const override { return desktopKey_; }

    // Script
    /// Refuses every later install of that scope (as without the right permission).
    void setRefusesInstalls(Scope scope, bool refuses);
    /// While off, events sent to other applications reach no monitor (an untrusted process).
    void setGlobalDeliveryEnabled(bool enabled) { globalDelivery_ = enabled; }
    /// Loads a keymap in which the key with this core code has another role (`reason`), or
    /// none (empty), and tells the keymap-change handler, as a layout change does.
    void setHotkeyUnavailable(std::uint16_t keyCode, std::string reason);
    /// The desktop binds the hotkey to this key (empty: the menu's key again), and says so to
    /// the keymap-change handler.
    void setDesktopKeyTitle(std::string title);

    /// Delivers an event typed while another application has the focus.
    void sendToOtherApplication(const platform::KeyEvent& event);
    /// Delivers an event typed in one of this application's windows; returns what the
    /// window finally receives (nothing if a handler swallowed it).
    std::optional<platform::KeyEvent> sendToThisApplication(const platform::KeyEvent& event);
    /// Shorthands: a modifier's flags-changed event and an ordinary key-down.
    static platform::KeyEvent flagsChanged(std::uint16_t keyCode, std::uint64_t modifierFlags);
    static platform::KeyEvent keyDown(std::uint16_t keyCode, std::uint64_t modifierFlags = 0);

    // Inspection
    /// Monitors currently installed, in installation order.
    std::vector<Installed> installed() const;
    std::size_t installedCount() const { return monitors_.size(); }
    /// Every install request so far, refused ones included, in order.
    const std::vector<Installed>& installRequests() const { return requests_; }
    /// Removals of tokens that were not installed (double removal, foreign tokens).
    int unknownRemovals() const { return unknownRemovals_; }

private:
    struct Monitor {
        Installed info;
        std::function<void(const platform::KeyEvent&)> global;
        std::function<std::optional<platform::KeyEvent>(const platform::KeyEvent&)> local;
    };
    std::optional<platform::MonitorToken> install(Monitor monitor);
    std::vector<platform::MonitorToken> tokensFor(Scope scope, const platform::KeyEvent& event) const;

    std::map<platform::MonitorToken, Monitor> monitors_;
    std::vector<Installed> requests_;
    platform::MonitorToken nextToken_ = 1;
    bool refusesGlobal_ = false;
    bool refusesLocal_ = false;
    bool globalDelivery_ = true;
    int unknownRemovals_ = 0;
    std::map<std::uint16_t, std::string> unavailable_;
    std::function<void()> keymapChanged_;
    std::string desktopKey_;
};

} // namespace velmora::sim
