#pragma once

#include "platform/Platform.h"
#include "platform/linux/desktop/SessionKind.h"

#include <functional>
#include <memory>
#include <string>

namespace velmora::linux_backend {

class QtApplication;
class ControlKeyMonitor;
class EvdevKeyMonitor;
class PortalGlobalShortcuts;
class AtspiAccessibility;
class QtHudPanel;

/// Every desktop role of the Linux backend, picked for the session (X11 or Wayland) and wired
/// together (the key monitor leaves out the keys that the key synthesiser injects). Create
/// after QApplication, on the main thread.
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
    /// One line for the log: the session and the input and paste paths chosen for it.
    std::string summary;

    /// `executable`: this program's absolute path, for the autostart entry.
    static DesktopRoles make(const std::string& executable, SessionKind session,
                             std::shared_ptr<platform::MainQueue> mainQueue,
                             std::shared_ptr<platform::Clock> clock);
    /// Puts the roles into a platform; the other roles are left as they are.
    void installInto(platform::Platform& platform) const;
};

} // namespace velmora::linux_backend
