// Entry point of the Linux desktop application: one instance per user, the Linux platform, the
// dictation controller, and the Qt event loop.
#include "app/AppDelegate.h"
#include "app/CommandLine.h"
#include "platform/linux/atspi/AtspiAccessibility.h"
#include "platform/linux/audio/LinuxMicrophone.h"
#include "platform/linux/audio/PulseAudioInput.h"
#include "platform/linux/base/QtMainQueue.h"
#include "platform/linux/base/SteadyClock.h"
#include "platform/linux/base/ThreadSerialQueueFactory.h"
#include "platform/linux/desktop/ControlClient.h"
#include "platform/linux/desktop/ControlKeyMonitor.h"
#include "platform/linux/desktop/DesktopRoles.h"
#include "platform/linux/network/NetworkThread.h"
#include "platform/linux/network/QtHttpClient.h"
#include "platform/linux/network/QtWebSocketConnector.h"
#include "platform/linux/qt/QtApplication.h"
#include "platform/linux/qt/SingleInstance.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QTimer>
#include <X11/Xlib.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace velmora;
using namespace velmora::linux_backend;

namespace {

QStringList toQt(const std::vector<std::string>& links)
{
    QStringList urls;
    for (const auto& link : links)
        urls << QString::fromStdString(link);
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

// The program users start (the launcher in front of this one), for the autostart entry.
std::string launcherPath()
{
    const QString launcher = qEnvironmentVariable("VELMORA_LAUNCHER");
    if (QDir::isAbsolutePath(launcher) && QFileInfo(launcher).isExecutable())
        return launcher.toStdString();
    return QCoreApplication::applicationFilePath().toStdString();
}

} // namespace

int main(int argc, char** argv)
{
    // Normally the launcher has handled these; started directly, this program does the same.
    for (int i = 1; i < argc; ++i)
        if (auto command = controlCommandFromOption(argv[i]))
            return ControlClient::run(*command, argv[i]);

    // Informational options answer before anything else: no display, no instance, no window.
    const CommandLine commandLine = CommandLine::parse(std::vector<std::string>(argv + 1, argv + argc));
    switch (commandLine.action) {
    case CommandLine::Action::help:
        std::fputs(CommandLine::usage().c_str(), stdout);
        return 0;
    case CommandLine::Action::version:
        std::fputs(CommandLine::versionLine().c_str(), stdout);
        return 0;
    case CommandLine::Action::usageError:
        std::fprintf(stderr, "velmora: непонятный аргумент «%s»\n\n%s", commandLine.unknown.c_str(),
                     CommandLine::usage().c_str());
        return CommandLine::kUsageErrorStatus;
    case CommandLine::Action::run:
        break;
    }

    if (!displayReachable()) {
        std::fprintf(stderr, "Velmora: нет X-дисплея (DISPLAY), запускать приложение негде.\n");
        return 2;
    }
    // Windows, tray and plaque stay on Qt's X11 platform, through XWayland on a Wayland session:
    // there a window can be shown without taking the keyboard focus.
    qputenv("QT_QPA_PLATFORM", "xcb");

    QApplication app(argc, argv);
    QApplication::setApplicationName("velmora");
    QApplication::setApplicationDisplayName("Velmora");
    QGuiApplication::setDesktopFileName("velmora");
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(QIcon(":/velmora/icons/velmora.svg"));

    const QStringList links = toQt(commandLine.links);
    SingleInstance instance;
    // While one instance runs, a launch only ever hands over its links: never a second copy
    // with its own tray icon, hotkey and setup window.
    switch (instance.handOver(links)) {
    case SingleInstance::HandOver::noInstance:
        break;
    case SingleInstance::HandOver::delivered:
        return 0;
    case SingleInstance::HandOver::tooLong:
        std::fprintf(stderr, "Velmora: ссылка длиннее %lld МБ, запущенное приложение её не примет.\n",
                     static_cast<long long>(SingleInstance::kMaxMessageBytes / (1024 * 1024)));
        return 1;
    case SingleInstance::HandOver::unanswered:
        std::fprintf(stderr, "Velmora: приложение уже запущено, но не приняло ссылку.\n");
        return 1;
    }

    platform::Platform platform;
    platform.mainQueue = std::make_shared<QtMainQueue>();
    platform.serialQueues = std::make_shared<ThreadSerialQueueFactory>();
    platform.clock = std::make_shared<SteadyClock>();
    const DesktopRoles roles = DesktopRoles::make(
        launcherPath(), detectSession(SessionEnvironment::current()), platform.mainQueue, platform.clock);
    std::fprintf(stderr, "Velmora: %s.\n", roles.summary.c_str());
    platform.microphone = std::make_shared<LinuxMicrophone>();
    platform.audioInput = std::make_shared<PulseAudioInput>();
    auto network = std::make_shared<NetworkThread>();
    platform.httpClient = std::make_shared<QtHttpClient>(network);
    platform.webSockets = std::make_shared<QtWebSocketConnector>(network);
    roles.installInto(platform);

    auto delegate = std::make_shared<AppDelegate>(platform);
    std::weak_ptr<QtApplication> application = roles.application;
    std::weak_ptr<ControlKeyMonitor> keys = roles.keyMonitor;
    instance.setControlHandler([keys](ControlCommand command) {
        if (auto strong = keys.lock())
            strong->perform(command);
    });
    if (!instance.listen([application](const QStringList& urls) {
            if (auto strong = application.lock())
                strong->deliverURLs(urls);
        })) {
        // Another launch may have become the instance in the meantime: hand over to it instead.
        const auto late = instance.handOver(links);
        if (late == SingleInstance::HandOver::delivered)
            return 0;
        if (late != SingleInstance::HandOver::noInstance) {
            std::fprintf(stderr, "Velmora: приложение уже запущено, но не приняло ссылку.\n");
            return 1;
        }
        std::fprintf(stderr, "Velmora: не удалось открыть сокет для ссылок от повторных запусков.\n");
    }

    delegate->applicationDidFinishLaunching();
    roles.application->deliverURLs(links);

    // Focus tracking for the caret context starts once the tray is up, not before it.
    auto accessibility = roles.accessibility;
    QTimer::singleShot(0, &app, [accessibility] { accessibility->startListening(); });

    return app.exec();
}
