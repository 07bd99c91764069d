#include "platform/linux/desktop/DesktopRoles.h"

#include "platform/linux/atspi/AtspiAccessibility.h"
#include "platform/linux/xdg/AutostartLoginItem.h"
#include "platform/linux/xdg/CanberraSound.h"
#include "platform/linux/desktop/LinuxWording.h"
#include "platform/linux/qt/QmlSetupWindowHost.h"
#include "platform/linux/qt/QtApplication.h"
#include "platform/linux/qt/QtClipboardPasteboard.h"
#include "platform/linux/qt/QtHudPanel.h"
#include "platform/linux/qt/TrayStatusBar.h"
#include "platform/linux/x11/XInput2KeyMonitor.h"
#include "platform/linux/x11/XTestKeySynth.h"
#include "platform/linux/xdg/XdgPaths.h"
#include "platform/linux/xdg/XdgWorkspace.h"

namespace velmora::linux_backend {

DesktopRoles DesktopRoles::make(const std::string& executable)
{
    DesktopRoles roles;
    auto ledger = std::make_shared<SyntheticKeyLedger>();
    roles.pasteboard = std::make_shared<QtClipboardPasteboard>();
    roles.keySynth = std::make_shared<XTestKeySynth>(ledger);
    roles.keyMonitor = std::make_shared<XInput2KeyMonitor>(ledger);
    std::weak_ptr<XTestKeySynth> synth = roles.keySynth;
    roles.accessibility = std::make_shared<AtspiAccessibility>([synth] {
        auto strong = synth.lock();
        return strong && strong->available();
    });
    roles.statusBar = std::make_shared<TrayStatusBar>();
    roles.hudPanel = std::make_shared<QtHudPanel>();
    roles.setupWindowHost = std::make_shared<QmlSetupWindowHost>();
    roles.sound = std::make_shared<CanberraSound>();
    roles.workspace = std::make_shared<XdgWorkspace>();
    roles.loginItem = std::make_shared<AutostartLoginItem>(executable);
    roles.application = std::make_shared<QtApplication>();
    roles.paths = std::make_shared<XdgPaths>();
    roles.wording = LinuxWording::make(LinuxWording::keymapReportsFn());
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
