// Entry point of the Linux desktop application: one instance per user, the Linux platform, the
// dictation controller, and the Qt event loop.
#include "app/AppDelegate.h"
#include "platform/linux/audio/LinuxMicrophone.h"
#include "platform/linux/audio/PulseAudioInput.h"
#include "platform/linux/base/QtMainQueue.h"
#include "platform/linux/base/SteadyClock.h"
#include "platform/linux/base/ThreadSerialQueueFactory.h"
#include "platform/linux/atspi/AtspiAccessibility.h"
#include "platform/linux/desktop/DesktopRoles.h"
#include "platform/linux/qt/QtApplication.h"
#include "platform/linux/qt/SingleInstance.h"
#include "platform/linux/qt/TrayStatusBar.h"
#include "platform/linux/network/NetworkThread.h"
#include "platform/linux/network/QtHttpClient.h"
#include "platform/linux/network/QtWebSocketConnector.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>
#include <X11/Xlib.h>

#include <cstdio>

using namespace velmora;
using namespace velmora::linux_backend;

namespace {

QStringList setupLinks(int argc, char** argv)
{
    QStringList urls;
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        if (argument.startsWith("velmora:", Qt::CaseInsensitive))
            urls << argument;
    }
    return urls;
}

// Qt aborts the process when it cannot reach the display; ask first and say it plainly.
bool displayReachable()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return false;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    XCloseDisplay(display);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (!displayReachable()) {
        std::fprintf(stderr, "Velmora: нет X-дисплея (DISPLAY), запускать приложение негде.\n");
        return 2;
    }
    // Hotkeys, paste and the caret context are X11 facilities: stay on X11 (XWayland included).
    qputenv("QT_QPA_PLATFORM", "xcb");

    QApplication app(argc, argv);
    QApplication::setApplicationName("velmora");
    QApplication::setApplicationDisplayName("Velmora");
    QGuiApplication::setDesktopFileName("velmora");
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(QIcon(":/velmora/icons/velmora.svg"));

    const QStringList links = setupLinks(argc, argv);
    SingleInstance instance;
    if (instance.handOver(links, 500))
        return 0;

    const DesktopRoles roles = DesktopRoles::make(QCoreApplication::applicationFilePath().toStdString());
    platform::Platform platform;
    platform.mainQueue = std::make_shared<QtMainQueue>();
    platform.serialQueues = std::make_shared<ThreadSerialQueueFactory>();
    platform.clock = std::make_shared<SteadyClock>();
    platform.microphone = std::make_shared<LinuxMicrophone>();
    platform.audioInput = std::make_shared<PulseAudioInput>();
    auto network = std::make_shared<NetworkThread>();
    platform.httpClient = std::make_shared<QtHttpClient>(network);
    platform.webSockets = std::make_shared<QtWebSocketConnector>(network);
    roles.installInto(platform);

    auto delegate = std::make_shared<AppDelegate>(platform);
    std::weak_ptr<QtApplication> application = roles.application;
    if (!instance.listen([application](const QStringList& urls) {
            if (auto strong = application.lock())
                strong->deliverURLs(urls);
        }))
        std::fprintf(stderr, "Velmora: не удалось открыть сокет для ссылок от повторных запусков.\n");

    delegate->applicationDidFinishLaunching();
    roles.application->deliverURLs(links);

    // Without a tray host the menu has nowhere to live: the setup window is the way in. The
    // host's answer takes a few turns of the loop (and the host may start with the session),
    // so it gets a short grace period.
    auto trayCheck = std::make_shared<QTimer>();
    trayCheck->setInterval(100);
    std::weak_ptr<AppDelegate> weakDelegate = delegate;
    QObject::connect(
        trayCheck.get(), &QTimer::timeout, &app, [trayCheck, weakDelegate, attempts = 0]() mutable {
            if (TrayStatusBar::isTrayAvailable()) {
                trayCheck->stop();
                return;
            }
            if (++attempts < 30)
                return;
            trayCheck->stop();
            std::fprintf(
                stderr, "Velmora: на этом рабочем столе нет области уведомлений, открываю окно настройки.\n");
            if (auto strong = weakDelegate.lock())
                strong->showSetup();
        });
    trayCheck->start();
    // Focus tracking for the caret context starts once the tray is up, not before it.
    auto accessibility = roles.accessibility;
    QTimer::singleShot(0, &app, [accessibility] { accessibility->startListening(); });

    return app.exec();
}
