#pragma once

#include "platform/Platform.h"

#include <memory>
#include <string>

namespace velmora::linux_backend {

class QtApplication;
class XTestKeySynth;
class XInput2KeyMonitor;
class QtClipboardPasteboard;
class AtspiAccessibility;
class X11FocusedApplication;
class QtHudPanel;

/// Every desktop role of the Linux backend, wired together (the key monitor leaves out the
/// keys that the key synthesiser injects). Create after QApplication, on the main thread.
struct DesktopRoles {
    std::shared_ptr<QtClipboardPasteboard> pasteboard;
    std::shared_ptr<XTestKeySynth> keySynth;
    std::shared_ptr<XInput2KeyMonitor> keyMonitor;
    std::shared_ptr<AtspiAccessibility> accessibility;
    std::shared_ptr<X11FocusedApplication> focusedApplication;
    std::shared_ptr<platform::StatusBar> statusBar;
    std::shared_ptr<QtHudPanel> hudPanel;
    std::shared_ptr<platform::SetupWindowHost> setupWindowHost;
    std::shared_ptr<platform::Sound> sound;
    std::shared_ptr<platform::Workspace> workspace;
    std::shared_ptr<platform::LoginItem> loginItem;
    std::shared_ptr<QtApplication> application;
    std::shared_ptr<platform::Paths> paths;
    platform::Wording wording;

    /// `executable`: this program's absolute path, for the autostart entry.
    static DesktopRoles make(const std::string& executable);
    /// Puts the roles into a platform; the other roles are left as they are.
    void installInto(platform::Platform& platform) const;
};

} // namespace velmora::linux_backend
