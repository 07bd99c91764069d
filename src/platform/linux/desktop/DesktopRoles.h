#pragma once

#include "platform/Platform.h"
#include "platform/linux/desktop/RoleChoice.h"
#include "platform/linux/desktop/SessionProbe.h"

#include <functional>
#include <memory>
#include <string>

namespace velmora::linux_backend {

class QtApplication;
class ControlKeyMonitor;
class EvdevKeyMonitor;
class PortalGlobalShortcuts;
class PortalRemoteDesktop;
class AtspiAccessibility;
class QtHudPanel;

/// Every desktop role of the Linux backend, built for the session and wired together (the key
/// monitor leaves out the keys that the key synthesiser injects). Made in three steps: probe
/// what the session offers (SessionProbe), choose the roles for it (chooseRoles, a pure
/// function), build them (here). Create after QApplication, on the main thread.
struct DesktopRoles {
    SessionKind session = SessionKind::x11;
    std::shared_ptr<platform::Pasteboard> pasteboard;
    std::shared_ptr<platform::KeySynth> keySynth;
    /// The session's own key monitor plus the control commands of compositor key bindings.
    std::shared_ptr<ControlKeyMonitor> keyMonitor;
    /// The input devices on a Wayland session (whether we may read them, even when we may not).
    std::shared_ptr<EvdevKeyMonitor> inputDevices;
    /// The hotkey as a desktop portal's shortcut on a Wayland session; it drives `keyMonitor`'s
    /// control commands once the desktop has bound it.
    std::shared_ptr<PortalGlobalShortcuts> portalShortcuts;
    /// The paste chord through the desktop's remote-desktop portal, where it was chosen; its
    /// new restore tokens are for the settings.
    std::shared_ptr<PortalRemoteDesktop> remoteDesktop;
    std::shared_ptr<AtspiAccessibility> accessibility;
    std::shared_ptr<platform::FocusedApplication> focusedApplication;
    std::shared_ptr<platform::StatusBar> statusBar;
    std::shared_ptr<QtHudPanel> hudPanel;
    std::shared_ptr<platform::SetupWindowHost> setupWindowHost;
    std::shared_ptr<platform::Sound> sound;
    std::shared_ptr<platform::Workspace> workspace;
    std::shared_ptr<platform::Notifier> notifier;
    std::shared_ptr<platform::LoginItem> loginItem;
    std::shared_ptr<QtApplication> application;
    std::shared_ptr<platform::Paths> paths;
    platform::Wording wording;
    /// The roles as built: the choice, unless a path chosen at start failed when it was made.
    RoleChoice choice;
    /// What the setup window says about the session's paths as they stand (how the hotkey and
    /// the paste reach Velmora); none on X11.
    std::function<std::string()> sessionHint;
    /// One line for the log: the session and the input and paste paths chosen for it.
    std::string summary;

    /// Probes the session, chooses and builds. `executable`: this program's absolute path, for
    /// the autostart entry; `remoteDesktopToken`: the consent a remote-desktop portal left in an
    /// earlier run (empty for none).
    static DesktopRoles make(const std::string& executable, const SessionEnvironment& environment,
                             std::shared_ptr<platform::MainQueue> mainQueue,
                             std::shared_ptr<platform::Clock> clock,
                             const std::string& remoteDesktopToken = {});
    /// Builds the roles of a choice from what the probe found.
    static DesktopRoles build(RoleChoice choice, const SessionProbe& probe, const std::string& executable,
                              std::shared_ptr<platform::MainQueue> mainQueue,
                              std::shared_ptr<platform::Clock> clock,
                              const std::string& remoteDesktopToken = {});
    /// Puts the roles into a platform (the other roles are left as they are), and the session
    /// hint into the setup window.
    void installInto(platform::Platform& platform) const;
    /// Calls `keep` with every new restore token of the remote desktop's consent, for the
    /// settings; nothing where the paste does not go through the portal.
    void onRestoreToken(std::function<void(const std::string&)> keep) const;
};

} // namespace velmora::linux_backend
