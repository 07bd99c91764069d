#include "platform/linux/desktop/DesktopRoles.h"

#include "platform/linux/atspi/AtspiAccessibility.h"
#include "platform/linux/desktop/ControlKeyMonitor.h"
#include "platform/linux/desktop/LinuxWording.h"
#include "platform/linux/desktop/PathWording.h"
#include "platform/linux/desktop/PreferredKeySynth.h"
#include "platform/linux/evdev/EvdevKeyMonitor.h"
#include "platform/linux/evdev/UinputKeySynth.h"
#include "platform/linux/portal/PortalGlobalShortcuts.h"
#include "platform/linux/portal/PortalRemoteDesktop.h"
#include "platform/linux/qt/QmlSetupWindowHost.h"
#include "platform/linux/qt/QtApplication.h"
#include "platform/linux/qt/QtClipboardPasteboard.h"
#include "platform/linux/qt/QtHudPanel.h"
#include "platform/linux/qt/SessionHintSource.h"
#include "platform/linux/qt/TrayStatusBar.h"
#include "platform/linux/wayland/DataControlPasteboard.h"
#include "platform/linux/wayland/VirtualKeyboardKeySynth.h"
#include "platform/linux/wayland/WaylandConnection.h"
#include "platform/linux/wayland/WaylandFocusedApplication.h"
#include "platform/linux/x11/X11FocusedApplication.h"
#include "platform/linux/x11/XInput2KeyMonitor.h"
#include "platform/linux/x11/XTestKeySynth.h"
#include "platform/linux/xdg/AutostartLoginItem.h"
#include "platform/linux/xdg/CanberraSound.h"
#include "platform/linux/xdg/DesktopNotifier.h"
#include "platform/linux/xdg/XdgPaths.h"
#include "platform/linux/xdg/XdgWorkspace.h"

#include <QDBusConnection>

#include <xkbcommon/xkbcommon.h>

namespace velmora::linux_backend {

namespace {

// The compositor applies the session's layout to a uinput keyboard: find the key that gives
// Latin "v" there (Dvorak, Colemak), else the V position.
UinputKeySynth::Layout uinputLayout(const std::shared_ptr<WaylandConnection>& connection)
{
    UinputKeySynth::Layout layout;
    std::optional<LatinKeymap> keymap;
    if (connection)
        if (auto text = connection->sessionKeymap())
            keymap = LatinKeymap::fromText(*text);
    if (!keymap)
        keymap = LatinKeymap::fromNames("", "");
    if (keymap) {
        if (auto position = keymap->find(XKB_KEY_v))
            layout.vCode = static_cast<std::uint16_t>(position->evdevCode);
        if (auto spare = keymap->spareKey())
            layout.spareCode = static_cast<std::uint16_t>(*spare);
    }
    return layout;
}

// The setup window's words for the paths as they stand, read again whenever a portal path
// changes.
std::function<std::string()> sessionHintFor(const RoleChoice& choice,
                                            const std::shared_ptr<PortalGlobalShortcuts>& shortcuts,
                                            const std::shared_ptr<PortalRemoteDesktop>& remote)
{
    auto& source = SessionHintSource::instance();
    if (shortcuts)
        QObject::connect(shortcuts.get(), &PortalGlobalShortcuts::stateChanged, &source,
                         &SessionHintSource::touch);
    if (remote)
        QObject::connect(remote.get(), &PortalRemoteDesktop::stateChanged, &source,
                         &SessionHintSource::touch);
    std::weak_ptr<PortalGlobalShortcuts> weakShortcuts = shortcuts;
    std::weak_ptr<PortalRemoteDesktop> weakRemote = remote;
    // Where uinput stands behind the portal, the paste works before and without a consent.
    const bool portalOnly = choice.paste == PasteKeys::portalThenXWayland;
    const bool inputDevices = !choice.keysHint;
    return [weakShortcuts, weakRemote, portalOnly, inputDevices] {
        PathFacts facts;
        facts.inputDevices = inputDevices;
        if (auto strong = weakShortcuts.lock()) {
            switch (strong->state()) {
            case PortalGlobalShortcuts::State::idle:
            case PortalGlobalShortcuts::State::opening:
                facts.shortcut = PathFacts::Shortcut::waiting;
                break;
            case PortalGlobalShortcuts::State::bound:
                facts.shortcut = PathFacts::Shortcut::bound;
                break;
            case PortalGlobalShortcuts::State::failed:
                facts.shortcut = PathFacts::Shortcut::failed;
                break;
            }
            const auto triggers = strong->triggers();
            if (const auto found = triggers.find(PortalGlobalShortcuts::kDictate); found != triggers.end())
                facts.trigger = found->second;
        }
        if (auto strong = weakRemote.lock()) {
            facts.portalVersion = strong->portalVersion();
            switch (strong->state()) {
            case PortalRemoteDesktop::State::started:
                facts.paste = PathFacts::Paste::started;
                break;
            case PortalRemoteDesktop::State::idle:
            case PortalRemoteDesktop::State::starting:
                facts.paste = portalOnly ? PathFacts::Paste::waiting : PathFacts::Paste::other;
                break;
            case PortalRemoteDesktop::State::refused:
                facts.paste = portalOnly ? PathFacts::Paste::refused : PathFacts::Paste::other;
                break;
            case PortalRemoteDesktop::State::failed:
                facts.paste = portalOnly ? PathFacts::Paste::failed : PathFacts::Paste::other;
                break;
            }
        }
        return PathWording::sessionHint(facts);
    };
}

} // namespace

DesktopRoles DesktopRoles::make(const std::string& executable, const SessionEnvironment& environment,
                                std::shared_ptr<platform::MainQueue> mainQueue,
                                std::shared_ptr<platform::Clock> clock, const std::string& remoteDesktopToken)
{
    const SessionProbe probe = SessionProbe::run(environment);
    return build(chooseRoles(probe.capabilities), probe, executable, std::move(mainQueue), std::move(clock),
                 remoteDesktopToken);
}

DesktopRoles DesktopRoles::build(RoleChoice choice, const SessionProbe& probe, const std::string& executable,
                                 std::shared_ptr<platform::MainQueue> mainQueue,
                                 std::shared_ptr<platform::Clock> clock,
                                 const std::string& remoteDesktopToken)
{
    DesktopRoles roles;
    roles.session = choice.session;
    auto ledger = std::make_shared<SyntheticKeyLedger>();

    // The paste chord. A path found at start can still fail now (the uinput device may not be
    // created): then the log and the key check say what is really there.
    std::function<bool()> pasteReaches = [] { return true; };
    std::shared_ptr<XTestKeySynth> xtest;
    auto makeXTest = [&] {
        if (!xtest)
            xtest = std::make_shared<XTestKeySynth>(ledger);
        return xtest;
    };
    if (choice.paste == PasteKeys::virtualKeyboard) {
        roles.keySynth = probe.virtualKeyboard;
    } else if (choice.paste == PasteKeys::uinput) {
        roles.keySynth = UinputKeySynth::create(uinputLayout(probe.connection));
    } else if (choice.paste == PasteKeys::portalThenUinput || choice.paste == PasteKeys::portalThenXWayland) {
        // The desktop's remote-desktop portal, started now so that the desktop's consent
        // question comes at launch, not in the middle of a dictation. Until it has started, or
        // where it is refused, the next path types the chord.
        auto remote = std::make_shared<PortalRemoteDesktop>(QDBusConnection::sessionBus(),
                                                            uinputLayout(probe.connection),
                                                            QString::fromStdString(remoteDesktopToken));
        remote->start();
        roles.remoteDesktop = remote;
        std::function<bool()> remoteReady = [weak = std::weak_ptr<PortalRemoteDesktop>(remote)] {
            auto strong = weak.lock();
            return strong && strong->available();
        };
        std::vector<PreferredKeySynth::Path> paths{{"портал удалённого управления", remote, remoteReady}};
        std::shared_ptr<platform::KeySynth> uinput;
        if (choice.paste == PasteKeys::portalThenUinput)
            uinput = UinputKeySynth::create(uinputLayout(probe.connection));
        if (uinput) {
            paths.push_back({"виртуальная клавиатура ядра (uinput)", uinput, nullptr});
        } else {
            choice.paste = PasteKeys::portalThenXWayland;
            paths.push_back({"XTest", makeXTest(), nullptr});
            pasteReaches = remoteReady;
        }
        roles.keySynth = std::make_shared<PreferredKeySynth>(std::move(paths));
    }
    if (!roles.keySynth) {
        if (choice.paste != PasteKeys::xtest)
            choice.paste = PasteKeys::xtestXWayland;
        roles.keySynth = makeXTest();
        if (choice.paste == PasteKeys::xtest)
            pasteReaches = [weak = std::weak_ptr<XTestKeySynth>(xtest)] {
                auto strong = weak.lock();
                return strong && strong->available();
            };
        else
            pasteReaches = [] { return false; };
    }

    if (choice.clipboard == ClipboardSource::dataControl)
        roles.pasteboard = DataControlPasteboard::create(probe.connection);
    if (!roles.pasteboard) {
        if (choice.clipboard == ClipboardSource::dataControl)
            choice.clipboard = ClipboardSource::xwayland;
        roles.pasteboard = std::make_shared<QtClipboardPasteboard>();
    }

    // The devices see every key, XWayland windows' included: one source, no doubles.
    roles.inputDevices = probe.inputDevices;
    std::shared_ptr<platform::KeyMonitor> keys;
    if (choice.keys == KeySource::inputDevices && probe.inputDevices)
        keys = probe.inputDevices;
    else
        keys = std::make_shared<XInput2KeyMonitor>(ledger);
    // The control commands bring the hotkey from the compositor's own bindings on top.
    roles.keyMonitor = std::make_shared<ControlKeyMonitor>(keys, mainQueue, clock);
    roles.keyMonitor->setInnerSeesBoundKeys(roles.inputDevices && keys == roles.inputDevices);
    if (choice.portalShortcut) {
        // First choice for the hotkey: the desktop's global-shortcuts portal (KDE Plasma, GNOME
        // 48+), once the desktop has created its session and bound the shortcut. Its presses are
        // one more of the desktop's bindings and become the same commands, so that where the
        // input devices see the key too, its late echo is dropped as for any binding. A backend
        // that binds but never fires (another desktop's, which the frontend may pick) costs
        // nothing: the devices keep working.
        roles.portalShortcuts = std::make_shared<PortalGlobalShortcuts>(
            QDBusConnection::sessionBus(), PortalGlobalShortcuts::triggerFor(platform::key::rightAlt));
        // The status names the key the desktop gives the shortcut, unless the devices bring the
        // menu's key as well.
        std::weak_ptr<EvdevKeyMonitor> menuKeyDevices;
        if (keys == roles.inputDevices)
            menuKeyDevices = roles.inputDevices;
        roles.keyMonitor->setDesktopShortcut(roles.portalShortcuts, [menuKeyDevices] {
            auto strong = menuKeyDevices.lock();
            return strong && strong->access() == EvdevKeyMonitor::Access::granted;
        });
        roles.portalShortcuts->open();
        std::weak_ptr<ControlKeyMonitor> commands = roles.keyMonitor;
        roles.portalShortcuts->addGlobalMonitor(
            platform::kFlagsChangedMask | platform::kKeyDownMask,
            [commands](const platform::KeyEvent& event) {
                auto strong = commands.lock();
                if (!strong)
                    return;
                // The shortcut reports every hotkey kind at once: one of them is enough.
                if (event.type == platform::KeyEvent::Type::flagsChanged &&
                    event.keyCode == platform::key::rightAlt)
                    strong->perform(event.modifierFlags ? ControlCommand::press : ControlCommand::release);
                else if (event.type == platform::KeyEvent::Type::keyDown &&
                         event.keyCode == platform::key::escape)
                    strong->perform(ControlCommand::cancel);
            });
    }

    auto accessibility = std::make_shared<AtspiAccessibility>(pasteReaches);
    roles.accessibility = accessibility;
    // The paste chord follows the focused window's class (terminals), else its AT-SPI role.
    std::function<bool()> terminalRole = [weak = std::weak_ptr<AtspiAccessibility>(accessibility)] {
        auto strong = weak.lock();
        return strong && strong->focusedIsTerminal();
    };
    if (choice.windows == WindowSource::x11) {
        auto focused = std::make_shared<X11FocusedApplication>(terminalRole);
        // The caret context must come from the program that has the keyboard now. (A Wayland
        // compositor names no process: there the element's window must be the active one.)
        accessibility->setFocusedWindowProcess(
            [weak = std::weak_ptr<X11FocusedApplication>(focused)]() -> std::optional<long> {
                auto strong = weak.lock();
                return strong ? strong->focusedProcessId() : std::nullopt;
            });
        roles.focusedApplication = focused;
    } else {
        // Native Wayland windows have no X11 class: their app id comes from the compositor's
        // window list where it gives one; XWayland windows keep their class.
        auto focused = std::make_shared<WaylandFocusedApplication>(
            probe.connection, std::make_shared<X11FocusedApplication>(nullptr), terminalRole);
        choice.windows = focused->listsWindows() ? WindowSource::compositorList
                                                 : WindowSource::terminalRoleAndXWaylandClass;
        roles.focusedApplication = focused;
    }

    if (choice.keyAccess == KeyAccessRule::inputDevicesOrBindings) {
        // "Input Monitoring" on Linux is read access to the input devices; the hotkey also
        // reaches us once a compositor binding has sent a command.
        std::weak_ptr<EvdevKeyMonitor> devices = roles.inputDevices;
        std::weak_ptr<ControlKeyMonitor> commands = roles.keyMonitor;
        std::weak_ptr<PortalGlobalShortcuts> shortcut = roles.portalShortcuts;
        auto readable = [devices, shortcut] {
            auto strong = devices.lock();
            auto bound = shortcut.lock();
            return (strong && strong->access() == EvdevKeyMonitor::Access::granted) ||
                   (bound && bound->bringsKey());
        };
        accessibility->setKeyAccess([readable]() -> std::optional<bool> { return readable(); },
                                    [readable, commands] {
                                        auto strong = commands.lock();
                                        return readable() || (strong && strong->commanded());
                                    });
    } else {
        // X11 shows every client the keyboard: nothing to grant.
        accessibility->setKeyAccess([]() -> std::optional<bool> { return true; }, nullptr);
    }
    if (choice.session == SessionKind::wayland)
        roles.sessionHint = sessionHintFor(choice, roles.portalShortcuts, roles.remoteDesktop);

    roles.statusBar = std::make_shared<TrayStatusBar>();
    roles.hudPanel = std::make_shared<QtHudPanel>();
    roles.wording = choice.session == SessionKind::wayland
                        ? LinuxWording::makeWayland(LinuxWording::keymapReportsFn())
                        // The X11 key monitor marks Fn itself when the keymap has none.
                        : LinuxWording::make(true);
    PathWording::adjust(roles.wording, choice.portalShortcut, choice.paste == PasteKeys::portalThenXWayland);
    roles.setupWindowHost = std::make_shared<QmlSetupWindowHost>(SetupWindowTexts::from(roles.wording));
    roles.sound = std::make_shared<CanberraSound>();
    roles.workspace = std::make_shared<XdgWorkspace>();
    roles.notifier = std::make_shared<DesktopNotifier>();
    roles.loginItem = std::make_shared<AutostartLoginItem>(executable);
    roles.application = std::make_shared<QtApplication>();
    roles.paths = std::make_shared<XdgPaths>();
    roles.choice = choice;
    roles.summary = describeRoles(choice);
    return roles;
}

void DesktopRoles::installInto(platform::Platform& platform) const
{
    platform.pasteboard = pasteboard;
    platform.keySynth = keySynth;
    platform.keyMonitor = keyMonitor;
    platform.accessibility = accessibility;
    platform.focusedApplication = focusedApplication;
    platform.statusBar = statusBar;
    platform.hudPanel = hudPanel;
    platform.setupWindowHost = setupWindowHost;
    platform.sound = sound;
    platform.workspace = workspace;
    platform.notifier = notifier;
    platform.loginItem = loginItem;
    platform.application = application;
    platform.paths = paths;
    platform.wording = wording;
    if (sessionHint)
        SessionHintSource::instance().setText(sessionHint);
}

void DesktopRoles::onRestoreToken(std::function<void(const std::string&)> keep) const
{
    if (remoteDesktop)
        QObject::connect(remoteDesktop.get(), &PortalRemoteDesktop::restoreTokenChanged, remoteDesktop.get(),
                         [keep = std::move(keep)](const QString& token) { keep(token.toStdString()); });
}

} // namespace velmora::linux_backend
