/*
 * Tracks whether a tray icon has a place to be shown and calls onChange when the answer flips. The
 * constructor picks one source for good: D-Bus signals for a StatusNotifier host, or a timer that
 * polls the X tray selection. Both sources and the end of the grace period lead to check(), which
 * alone updates the answer.
 */
#include "platform/linux/qt/TrayHostWatch.h"

#include "platform/linux/x11/X11Connection.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusServiceWatcher>
#include <QSystemTrayIcon>
#include <X11/Xlib.h>

#include <string>

namespace velmora::linux_backend {

namespace {
constexpr const char* kWatcherService = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
} // namespace

TrayHostWatch::TrayHostWatch(QObject* parent) : QObject(parent)
{
    // Qt decides once, at the first tray icon, in the same way.
    usesStatusNotifier_ = statusNotifierHostRegistered();
    statusNotifierHost_ = usesStatusNotifier_;
    if (usesStatusNotifier_) {
        auto bus = QDBusConnection::sessionBus();
        watcher_ =
            new QDBusServiceWatcher(kWatcherService, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this, [this] {
            statusNotifierHost_ = statusNotifierHostRegistered();
            check();
        });
        // The watcher stays while the panel holding the host restarts: its signals tell.
        for (const char* signal : {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"})
            bus.connect(kWatcherService, kWatcherPath, kWatcherService, signal, this, SLOT(hostSignal()));
    } else {
        poll_.setInterval(kPollMs);
        connect(&poll_, &QTimer::timeout, this, &TrayHostWatch::check);
        poll_.start();
    }
    // Until the grace period is over a missing host is not news: it may be starting up.
    grace_.setSingleShot(true);
    grace_.setInterval(kGraceMs);
    // Polls come every 2 s and the grace period lasts 3 s, so a missing XEmbed tray is reported at
    // 3 s, not at the poll at 4 s.
    connect(&grace_, &QTimer::timeout, this, &TrayHostWatch::check);
    grace_.start();
    seenOnce_ = hostPresent();
}

void TrayHostWatch::hostSignal()
{
    // Asked anew for either signal: one host leaving does not mean that none is left.
    statusNotifierHost_ = statusNotifierHostRegistered();
    check();
}

bool TrayHostWatch::hostPresent()
{
    return usesStatusNotifier_ ? statusNotifierHost_ : xembedTrayPresent();
}

void TrayHostWatch::check()
{
    const bool present = hostPresent();
    // Once a host has been seen, its loss is reported at once, even within the grace period.
    seenOnce_ = seenOnce_ || present;
    // In the grace period only a host's arrival counts.
    const bool now = present || (grace_.isActive() && !seenOnce_);
    if (now == available_)
        return;
    // Set before the call, so available() already gives the new answer inside the handler.
    available_ = now;
    if (onChange)
        onChange(now);
}

bool TrayHostWatch::statusNotifierHostRegistered()
{
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(kWatcherService))
        return false;
    QDBusInterface watcher(kWatcherService, kWatcherPath, kWatcherService, bus);
    return watcher.isValid() && watcher.property("IsStatusNotifierHostRegistered").toBool();
}

bool TrayHostWatch::xembedTrayPresent()
{
    Display* display = X11Connection::qtDisplay();
    if (!display)
        return QSystemTrayIcon::isSystemTrayAvailable();
    // Each X screen has its own tray selection, owned by the running tray: screen 0 gives
    // _NET_SYSTEM_TRAY_S0.
    const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(display));
    const Atom selection = XInternAtom(display, name.c_str(), False);
    return XGetSelectionOwner(display, selection) != None;
}

} // namespace velmora::linux_backend
