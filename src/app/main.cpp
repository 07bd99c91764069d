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
#include "platform/linux/desktop/InstanceChannel.h"
#include "platform/linux/network/NetworkThread.h"
#include "platform/linux/network/QtHttpClient.h"
#include "platform/linux/network/QtWebSocketConnector.h"
#include "platform/linux/qt/DesktopNotification.h"
#include "platform/linux/qt/QtApplication.h"
#include "platform/linux/qt/QtHudPanel.h"
#include "platform/linux/qt/SingleInstance.h"
#include "platform/linux/xdg/XdgPaths.h"
#ifdef VELMORA_MAIN_LOOP_PROBE
#include "platform/linux/qt/MainLoopProbe.h"
#endif
#ifdef VELMORA_TEST_SERVICE_PORT
#include "client/KivoAPI.h"

#include <cstdlib>
#include <string_view>
#endif

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QTimer>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstring>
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

#ifdef VELMORA_TEST_SERVICE_PORT
// Test builds only (velmora-app-e2e): "--test-service-port=<n>" points the program at a
// stand-in service on this machine's loopback, so that test runs share no fixed port. The
// everyday program has no such option, and nothing it reads (config.json, the environment)
// can move its service address.
bool takeTestServicePort(int& argc, char** argv)
{
    constexpr std::string_view option = "--test-service-port=";
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument.substr(0, option.size()) != option)
            continue;
        const std::string digits(argument.substr(option.size()));
        char* end = nullptr;
        const long port = std::strtol(digits.c_str(), &end, 10);
        if (digits.empty() || *end != '\0' || port < 1 || port > 65535 ||
            !KivoAPI::setServiceBaseURLForProcess("http://127.0.0.1:" + std::to_string(port))) {
            std::fprintf(stderr, "Velmora: %s: нужен номер порта от 1 до 65535.\n", argv[i]);
            return false;
        }
        // The rest of the program never sees the option.
        for (int j = i; j + 1 < argc; ++j)
            argv[j] = argv[j + 1];
        argv[--argc] = nullptr;
        return true;
    }
    return true;
}
#endif

} // namespace

int main(int argc, char** argv)
{
#ifdef VELMORA_TEST_SERVICE_PORT
    if (!takeTestServicePort(argc, argv))
        return CommandLine::kUsageErrorStatus;
#endif
    // The launcher's way of telling the user, beside its stderr line, that a key binding's
    // command reached nobody: a desktop notification (the launcher itself loads no toolkit).
    if (argc == 3 && std::strcmp(argv[1], ControlClient::kNotifyOption) == 0) {
        QCoreApplication notifier(argc, argv);
        sendDesktopNotification("Velmora", QString::fromLocal8Bit(argv[2]));
        return 1;
    }
    // Normally the launcher has handled these; started directly, this program does the same.
    for (int i = 1; i < argc; ++i)
        if (auto command = controlCommandFromOption(argv[i])) {
            const auto outcome = ControlClient::run(*command, argv[i]);
            if (outcome.status != 0) {
                QCoreApplication notifier(argc, argv);
                sendDesktopNotification("Velmora", QString::fromStdString(outcome.message));
            }
            return outcome.status;
        }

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
    case CommandLine::Action::brokenLink:
        // Not handed anywhere: a line feed in a link must never reach a reader of lines.
        std::fprintf(stderr, "Velmora: %s.\n", CommandLine::kBrokenLinkMessage);
        return 1;
    case CommandLine::Action::run:
        break;
    }

    // One instance per user, decided before anything is loaded: the holder of the lock in the
    // user's private folder is the instance; every other launch hands its links over (or asks
    // the instance to show itself) and exits, or says why it could not and exits 1.
    const InstancePlaceLookup lookup = findInstancePlace(true);
    if (!lookup.place) {
        std::fprintf(stderr, "%s\n", lookup.problem.c_str());
        return 1;
    }
    InstanceRequest request;
    request.links = commandLine.links;
    request.show = request.links.empty();
    LaunchOutcome launch = claimOrHandOver(*lookup.place, request);
    switch (launch.kind) {
    case LaunchOutcome::Kind::instance:
        break;
    case LaunchOutcome::Kind::delivered:
        return 0;
    case LaunchOutcome::Kind::tooLong:
        std::fprintf(stderr, "Velmora: ссылка длиннее %lld МБ, запущенное приложение её не примет.\n",
                     static_cast<long long>(SingleInstance::kMaxMessageBytes / (1024 * 1024)));
        return 1;
    case LaunchOutcome::Kind::brokenLink:
        std::fprintf(stderr, "Velmora: %s.\n", CommandLine::kBrokenLinkMessage);
        return 1;
    case LaunchOutcome::Kind::noAnswer:
        // It may still read the request once it comes round: "may not", not "was not".
        std::fprintf(stderr, "Velmora: приложение уже запущено, но не ответило вовремя; %s.\n",
                     request.links.empty() ? "окно может не открыться" : "ссылка могла не дойти");
        return 1;
    case LaunchOutcome::Kind::foreignPeer:
        std::fprintf(stderr, "Velmora: сокет %s принадлежит другому пользователю; ничего не передано.\n",
                     lookup.place->socket.c_str());
        return 1;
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
    platform::Platform platform;
    platform.mainQueue = std::make_shared<QtMainQueue>();
    platform.serialQueues = std::make_shared<ThreadSerialQueueFactory>();
    platform.clock = std::make_shared<SteadyClock>();
    // The paste keys' consent from an earlier run goes with the remote desktop's first request.
    XdgPaths settingsPaths;
    const DesktopRoles roles =
        DesktopRoles::make(launcherPath(), SessionEnvironment::current(), platform.mainQueue, platform.clock,
                           AppConfig::load(settingsPaths).config.remoteDesktopRestoreToken);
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
    std::weak_ptr<AppDelegate> weakDelegate = delegate;
    roles.onRestoreToken([weakDelegate](const std::string& token) {
        if (auto strong = weakDelegate.lock())
            strong->keepRemoteDesktopToken(token);
    });
    // Launches that found the lock taken are waiting for this socket (and get their answer
    // once the loop runs).
    SingleInstance instance(*lookup.place);
    instance.setControlHandler([keys](ControlCommand command, std::optional<double> launchAge) {
        if (auto strong = keys.lock())
            strong->perform(command, launchAge);
    });
    instance.setShowHandler([weakDelegate] {
        std::fprintf(stderr, "Velmora: повторный запуск, показываю окно настройки.\n");
        if (auto strong = weakDelegate.lock())
            strong->showSetup();
    });
    instance.setBrokenLinkHandler([weakDelegate] {
        std::fprintf(stderr, "Velmora: повторный запуск передал повреждённую ссылку, она отклонена.\n");
        if (auto strong = weakDelegate.lock())
            strong->showError(CommandLine::kBrokenLinkMessage);
    });
    if (!instance.listen(
            [application](const QStringList& urls) {
                std::fprintf(stderr, "Velmora: повторный запуск передал ссылок: %lld.\n",
                             static_cast<long long>(urls.size()));
                if (auto strong = application.lock())
                    strong->deliverURLs(urls);
            },
            std::move(launch.lock))) {
        std::fprintf(stderr, "Velmora: не удалось открыть сокет %s для повторных запусков.\n",
                     lookup.place->socket.c_str());
        return 1;
    }
    delegate->applicationDidFinishLaunching();
    roles.application->deliverURLs(links);

    // Focus tracking for the caret context starts once the tray is up, not before it.
    auto accessibility = roles.accessibility;
    QTimer::singleShot(0, &app, [accessibility] { accessibility->startListening(); });
    roles.hudPanel->prepareFirstPaint();

#ifdef VELMORA_MAIN_LOOP_PROBE
    MainLoopProbe probe;
#endif
    return app.exec();
}
