#include "platform/linux/desktop/DesktopRoles.h"

#include "platform/linux/atspi/AtspiAccessibility.h"
#include "platform/linux/desktop/ControlKeyMonitor.h"
#include "platform/linux/desktop/LinuxWording.h"
#include "platform/linux/qt/QmlSetupWindowHost.h"
#include "platform/linux/qt/QtApplication.h"
#include "platform/linux/qt/QtClipboardPasteboard.h"
#include "platform/linux/qt/QtHudPanel.h"
#include "platform/linux/qt/TrayStatusBar.h"
#include "platform/linux/wayland/DataControlPasteboard.h"
#include "platform/linux/wayland/VirtualKeyboardKeySynth.h"
#include "platform/linux/wayland/WaylandConnection.h"
#include "platform/linux/x11/XInput2KeyMonitor.h"
#include "platform/linux/x11/XTestKeySynth.h"
#include "platform/linux/xdg/AutostartLoginItem.h"
#include "platform/linux/xdg/CanberraSound.h"
#include "platform/linux/xdg/XdgPaths.h"
#include "platform/linux/xdg/XdgWorkspace.h"

namespace velmora::linux_backend {

DesktopRoles DesktopRoles::make(const std::string& executable, SessionKind session,
                                std::shared_ptr<platform::MainQueue> mainQueue,
                                std::shared_ptr<platform::Clock> clock)
{
    DesktopRoles roles;
    roles.session = session;
    auto ledger = std::make_shared<SyntheticKeyLedger>();
    auto xtest = std::make_shared<XTestKeySynth>(ledger);
    std::function<bool()> pasteReaches = [weak = std::weak_ptr<XTestKeySynth>(xtest)] {
        auto strong = weak.lock();
        return strong && strong->available();
    };
    roles.keySynth = xtest;
    roles.pasteboard = std::make_shared<QtClipboardPasteboard>();
    std::string keysPath = "XInput2", pastePath = "XTest", clipboardPath = "X11";
    if (session == SessionKind::wayland) {
        // X11 facilities reach XWayland windows only; native Wayland windows need the
        // compositor's own protocols where it offers them.
        keysPath = "XInput2 (только окна XWayland)";
        pastePath = "XTest (только окна XWayland)";
        clipboardPath = "XWayland";
        if (auto connection = WaylandConnection::connect()) {
            if (auto synth = VirtualKeyboardKeySynth::create(connection)) {
                roles.keySynth = synth;
                pasteReaches = [] { return true; };
                pastePath = "виртуальная клавиатура Wayland";
            }
            if (auto pasteboard = DataControlPasteboard::create(connection)) {
                roles.pasteboard = pasteboard;
                clipboardPath = "data-control Wayland";
            }
        }
    }
    // The X11 monitor sees the keys typed into X11 (and XWayland) windows; the control commands
    // bring the hotkey from the compositor's own bindings.
    roles.keyMonitor =
        std::make_shared<ControlKeyMonitor>(std::make_shared<XInput2KeyMonitor>(ledger), mainQueue, clock);
    roles.accessibility = std::make_shared<AtspiAccessibility>(pasteReaches);
    roles.statusBar = std::make_shared<TrayStatusBar>();
    roles.hudPanel = std::make_shared<QtHudPanel>();
    roles.setupWindowHost = std::make_shared<QmlSetupWindowHost>();
    roles.sound = std::make_shared<CanberraSound>();
    roles.workspace = std::make_shared<XdgWorkspace>();
    roles.loginItem = std::make_shared<AutostartLoginItem>(executable);
    roles.application = std::make_shared<QtApplication>();
    roles.paths = std::make_shared<XdgPaths>();
    roles.wording = LinuxWording::make(LinuxWording::keymapReportsFn());
    roles.summary = std::string("сеанс ") + sessionName(session) + "; клавиши: " + keysPath +
                    " и команды управления; вставка: " + pastePath + "; буфер обмена: " + clipboardPath;
    return roles;
}

void DesktopRoles::installInto(platform::Platform& platform) const
{
    platform.pasteboard = pasteboard;
    platform.keySynth = keySynth;
    platform.keyMonitor = keyMonitor;
    platform.accessibility = accessibility;
    platform.statusBar = statusBar;
    platform.hudPanel = hudPanel;
    platform.setupWindowHost = setupWindowHost;
    platform.sound = sound;
    platform.workspace = workspace;
    platform.loginItem = loginItem;
    platform.application = application;
    platform.paths = paths;
    platform.wording = wording;
}

} // namespace velmora::linux_backend
