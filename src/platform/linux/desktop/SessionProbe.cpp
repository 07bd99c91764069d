/*
 * Runs through the session's facilities once and records which answer, keeping the objects that
 * had to be made to find out. The session kind decides how far it goes: on X11 it stops after the
 * kind, the compositor and the tray. On Wayland the compositor connection comes first, since the
 * virtual keyboard, data control and window list answers rest on it; then the uinput device, the
 * portal and the input devices are tried.
 */
#include "platform/linux/desktop/SessionProbe.h"

#include "platform/linux/evdev/EvdevKeyMonitor.h"
#include "platform/linux/evdev/UinputKeySynth.h"
#include "platform/linux/wayland/VirtualKeyboardKeySynth.h"
#include "platform/linux/wayland/WaylandConnection.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QSystemTrayIcon>

#include <fcntl.h>
#include <unistd.h>

namespace velmora::linux_backend {

namespace {

// Opening the node is the test itself, so a missing device and a refused one both give false. The
// descriptor is closed at once and no virtual device is set up on it.
bool writable(const char* device)
{
    const int fd = open(device, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

// Asked of the bus daemon only: neither starts the frontend, which our portal clients wait for.
bool portalFrontendReachable()
{
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    if (!bus)
        return false;
    const QString name = QStringLiteral("org.freedesktop.portal.Desktop");
    if (bus->isServiceRegistered(name))
        return true;
    // A portal that is installed but not yet running has no owner on the bus, yet is listed as
    // activatable, so it counts as reachable.
    const QDBusReply<QStringList> activatable = bus->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(name);
}

} // namespace

SessionProbe SessionProbe::run(const SessionEnvironment& environment)
{
    SessionProbe probe;
    SessionCapabilities& offers = probe.capabilities;
    offers.session = detectSession(environment);
    offers.compositor = detectCompositor(environment);
    offers.trayHost = QSystemTrayIcon::isSystemTrayAvailable();
    // On X11 the connection, the virtual keyboard and the input device monitor all stay null.
    if (offers.session != SessionKind::wayland)
        return probe;

    probe.connection = WaylandConnection::connect();
    probe.virtualKeyboard = VirtualKeyboardKeySynth::create(probe.connection);
    if (!probe.virtualKeyboard && probe.connection && probe.connection->broken()) {
        // Refused (KWin and others keep the protocol for privileged clients), and a refusal
        // ends the connection: the clipboard and the layout need a fresh one.
        probe.connection = WaylandConnection::connect();
    }
    offers.virtualKeyboard = probe.virtualKeyboard != nullptr;
    offers.dataControl =
        probe.connection && probe.connection->dataControlManager() && probe.connection->seat();
    offers.windowList = probe.connection && probe.connection->offers("zwlr_foreign_toplevel_manager_v1");
    offers.uinput = writable("/dev/uinput");
    offers.portalFrontend = portalFrontendReachable();

    // The monitor is given our uinput keyboard's name to skip, or it would report the injected
    // paste chord as the user's keys.
    probe.inputDevices = std::make_shared<EvdevKeyMonitor>("/dev/input", UinputKeySynth::kDeviceName);
    offers.inputDevicesReadable = probe.inputDevices->start() == EvdevKeyMonitor::Access::granted;
    return probe;
}

} // namespace velmora::linux_backend
