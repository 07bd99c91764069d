#pragma once

#include "platform/Clock.h"
#include "platform/KeyMonitor.h"
#include "platform/MainQueue.h"
#include "platform/linux/desktop/ControlCommand.h"

#include <map>
#include <memory>
#include <optional>
#include <set>

namespace velmora::linux_backend {

/// The key monitor of a session whose keys we may not be able to see ourselves: what an inner
/// monitor (X11, input devices, or none) reports, plus the hotkey as the compositor's own key
/// bindings drive it through control commands. A command becomes the same events a real key
/// makes, so the controller's rules (tap-to-toggle, early-key cancel) apply unchanged.
class ControlKeyMonitor : public platform::KeyMonitor {
public:
    /// A toggle that stops less than this after it started would read as a tap; its release is
    /// held back until then so that "toggle, toggle" always means start, stop.
    static constexpr double kToggleMinimumHoldSeconds = 0.4;
    /// The compositor starts one process per command, so a quick tap's release can arrive
    /// before its press; a press this soon after a release that found nothing held is that tap.
    static constexpr double kOvertakingReleaseSeconds = 0.3;
    /// Where the inner monitor reads the input devices (`setInnerSeesBoundKeys`), they report a
    /// bound key long before the compositor's command for it arrives. A press or toggle this soon after the
    /// devices saw a hotkey key let go of, with none held now, is that key's late echo: the devices already
    /// told the whole story (an early key may have cancelled it), so it is dropped.
    static constexpr double kDeviceEchoSeconds = 0.5;

    ControlKeyMonitor(std::shared_ptr<platform::KeyMonitor> inner,
                      std::shared_ptr<platform::MainQueue> mainQueue, std::shared_ptr<platform::Clock> clock);
    ~ControlKeyMonitor() override;

    std::optional<platform::MonitorToken>
    addGlobalMonitor(std::uint64_t mask, std::function<void(const platform::KeyEvent&)> handler) override;
    std::optional<platform::MonitorToken> addLocalMonitor(
        std::uint64_t mask,
        std::function<std::optional<platform::KeyEvent>(const platform::KeyEvent&)> handler) override;
    void removeMonitor(platform::MonitorToken token) override;
    /// What the inner monitor knows of the keymap.
    std::string hotkeyUnavailableReason(platform::KeyCode keyCode) override
    {
        // A command comes from a binding the user made in the compositor, which took the key:
        // what that key does in a keymap (AltGr, a layout switch) does not matter for it.
        if (deliveringCommand_)
            return {};
        return inner_ ? inner_->hotkeyUnavailableReason(keyCode) : std::string();
    }
    void setKeymapChangeHandler(std::function<void()> handler) override;
    /// The desktop's key for the hotkey, unless the key chosen in our menu reaches us too.
    std::string desktopKeyTitle() const override;

    /// The desktop's own shortcut for the hotkey (its presses come as commands), and whether the
    /// key chosen in our menu reaches us as well: where it does, that one is the key to name.
    void setDesktopShortcut(std::shared_ptr<platform::KeyMonitor> shortcut,
                            std::function<bool()> chosenKeyReaches);

    /// Whether the inner monitor sees the keys the compositor binds (it reads the input devices;
    /// X11 clients of XWayland never get a bound key).
    void setInnerSeesBoundKeys(bool sees) { innerSeesBoundKeys_ = sees; }

    /// Main thread. `age`: how long before now the command's sender began (the process a key
    /// binding started as its key moved), where it says; the hotkey events then carry that time,
    /// so a tap whose release a busy machine delivered late is still a tap.
    void perform(ControlCommand command, std::optional<double> age = std::nullopt);
    /// Whether the commands hold the hotkey down right now.
    bool held() const { return held_; }
    /// Whether a command has come at all (a compositor binding is in place).
    bool commanded() const { return commanded_; }

private:
    struct Installed {
        std::uint64_t mask = 0;
        std::function<void(const platform::KeyEvent&)> handler;
        std::optional<platform::MonitorToken> innerToken;
    };
    void hotkey(bool down, std::optional<double> at = std::nullopt);
    /// Whether a press or toggle now is the late echo of a key the devices have reported.
    bool echoOfDeviceKey() const;
    void deliver(const platform::KeyEvent& event, std::uint64_t mask);

    std::shared_ptr<platform::KeyMonitor> inner_;
    std::shared_ptr<platform::KeyMonitor> desktopShortcut_;
    std::function<bool()> chosenKeyReaches_;
    std::function<void()> keymapChanged_;
    std::shared_ptr<platform::MainQueue> mainQueue_;
    std::shared_ptr<platform::Clock> clock_;
    std::map<platform::MonitorToken, Installed> installed_;
    platform::MonitorToken nextToken_ = 1;
    bool held_ = false;
    bool commanded_ = false;
    bool deliveringCommand_ = false;
    bool innerSeesBoundKeys_ = false;
    double heldSince_ = 0;
    /// The time given to the last command's events: later ones never go back before it.
    double lastCommandAt_ = 0;
    std::optional<double> unmatchedReleaseAt_;
    std::shared_ptr<platform::WorkItem> pendingRelease_;
    // What the inner monitor reported of the hotkey keys, shared with the handlers it calls.
    struct DeviceKeys {
        std::set<std::uint16_t> held;
        std::optional<double> releasedAt;
    };
    std::shared_ptr<DeviceKeys> deviceKeys_ = std::make_shared<DeviceKeys>();
};

} // namespace velmora::linux_backend
