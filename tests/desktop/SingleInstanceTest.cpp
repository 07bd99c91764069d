// One Velmora per user, against the real binary and a second user made for the test: a folder or
// socket of another user is never used, a burst of launches leaves exactly one instance with its
// socket intact, a link never carries a command in, a plain second launch shows the setup window,
// and a key binding's command that reaches nobody says so on the screen.
#include "platform/linux/qt/SingleInstance.h"
#include "platform/linux/desktop/ControlClient.h"
#include "platform/linux/desktop/InstanceChannel.h"
#include "support/DesktopTestKit.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

// After gtest: Xlib's macros (None, Bool) would break its headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace velmora::desktoptest;
using namespace velmora::linux_backend;

namespace {

constexpr const char* kPeerName = "velmora-peer";

// A listener of another user's: takes one connection, reads what comes, answers "ok" as our
// instance would, and says how many bytes it got (or that nobody came).
constexpr const char* kListener = R"(
import os, socket, sys
path, wait = sys.argv[1], float(sys.argv[2])
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.bind(path)
os.chmod(path, 0o777)
s.listen(8)
print("ready", flush=True)
s.settimeout(wait)
try:
    c, _ = s.accept()
except socket.timeout:
    print("nobody came", flush=True)
    sys.exit(0)
c.settimeout(3)
data = b""
try:
    while True:
        d = c.recv(65536)
        if not d:
            break
        data += d
except socket.timeout:
    pass
try:
    c.sendall(b"A\0\0\0\x02ok")
except OSError:
    pass
print("received %d" % len(data), flush=True)
)";

// A client of another user's: sends "press" as a key binding would and prints the answer.
constexpr const char* kPresser = R"(
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.settimeout(3)
s.connect(sys.argv[1])
data = b""
try:
    # An instance that cuts us off at once may do so before our bytes are all written.
    s.sendall(b"C\0\0\0\x05press" + b"E\0\0\0\0")
    while True:
        d = s.recv(64)
        if not d:
            break
        data += d
except (socket.timeout, ConnectionResetError, BrokenPipeError):
    pass
print("answer %r" % data, flush=True)
)";

bool runQuietly(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

/// A second user, made for the test (CI runs as root) and removed again.
class SecondUser {
public:
    SecondUser()
    {
        if (::getuid() != 0 || ::access("/usr/sbin/useradd", X_OK) != 0) {
            why = "not root, or no useradd: a second user cannot be made";
            return;
        }
        runQuietly("/usr/sbin/userdel", {kPeerName}); // left by a run that was killed
        if (!runQuietly("/usr/sbin/useradd",
                        {"--system", "--no-create-home", "--shell", "/usr/sbin/nologin", kPeerName})) {
            why = "useradd failed";
            return;
        }
        if (const passwd* entry = ::getpwnam(kPeerName)) {
            uid = entry->pw_uid;
            made = true;
        }
    }
    ~SecondUser()
    {
        if (made)
            runQuietly("/usr/sbin/userdel", {kPeerName});
    }
    /// Starts `program` as the second user.
    void start(QProcess& process, const QString& program, const QStringList& arguments) const
    {
        process.start("/usr/sbin/runuser", QStringList{"-u", kPeerName, "--", program} + arguments);
    }
    /// Runs the Python script as the second user until it prints its first line.
    bool startPython(QProcess& process, const char* script, const QStringList& arguments,
                     const QString& firstLine) const
    {
        start(process, "/usr/bin/python3", QStringList{"-c", script} + arguments);
        const bool said = waitUntil(
            [&] { return process.canReadLine() || process.state() == QProcess::NotRunning; }, 15000);
        const QString line = QString::fromUtf8(process.readLine()).trimmed();
        if (!said || line != firstLine) {
            std::fprintf(stderr, "second user's script: waited for \"%s\", got \"%s\"; stderr: %s\n",
                         firstLine.toUtf8().constData(), line.toUtf8().constData(),
                         process.readAllStandardError().constData());
            return false;
        }
        return true;
    }

    bool made = false;
    uid_t uid = 0;
    std::string why;
};

QString lastLine(QProcess& process, int timeoutMs)
{
    if (!waitUntil([&] { return process.state() == QProcess::NotRunning; }, timeoutMs)) {
        process.kill();
        process.waitForFinished(3000);
        return "(still running after " + QString::number(timeoutMs) + " ms)";
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed().split('\n').last();
}

// Viewable top-level windows of ours, bottom to top, with their sizes.
struct OurWindow {
    Window id;
    int width, height;
};
std::vector<OurWindow> ourTopLevels(Display* display)
{
    std::vector<OurWindow> found;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return found;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        XClassHint hint{};
        if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable &&
            XGetClassHint(display, children[i], &hint)) {
            if (hint.res_class && std::strcmp(hint.res_class, "velmora") == 0)
                found.push_back({children[i], attributes.width, attributes.height});
            XFree(hint.res_name);
            XFree(hint.res_class);
        }
    }
    if (children)
        XFree(children);
    return found;
}

// The stacking position of a window among the root's children (bottom is 0), or -1.
int stackingIndex(Display* display, Window window)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    int index = -1;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        for (unsigned i = 0; i < count; ++i)
            if (children[i] == window)
                index = int(i);
    if (children)
        XFree(children);
    return index;
}

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        ASSERT_TRUE(temp.isValid());
        // Others (the second user) may pass through; what lies inside decides the rest.
        QFile::setPermissions(temp.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                               QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup |
                                               QFile::ExeGroup);
        QDir(temp.path()).mkpath("config/KivoDictation");
        QDir(temp.path()).mkpath("runtime");
        ::chmod((temp.path() + "/runtime").toUtf8().constData(), 0700);
        QFile config(temp.path() + "/config/KivoDictation/config.json");
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write(R"({"apiKey": "kv_0123456789abcdef0123456789abcdef"})");
        config.close();
        environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_CONFIG_HOME", temp.path() + "/config");
        environment.insert("XDG_RUNTIME_DIR", runtime());
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
    }
    void TearDown() override
    {
        for (auto& process : launches)
            stop(*process);
        if (display)
            XCloseDisplay(display);
    }
    static void stop(QProcess& process)
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(5000))
            process.kill();
        process.waitForFinished(3000);
    }

    QString runtime() const { return temp.path() + "/runtime"; }
    QString socketPath() const { return runtime() + "/velmora.socket"; }

    QProcess& launch(const QStringList& arguments, const QProcessEnvironment& env)
    {
        launches.push_back(std::make_unique<QProcess>());
        QProcess& process = *launches.back();
        process.setProcessEnvironment(env);
        process.start(VELMORA_EXECUTABLE, arguments);
        return process;
    }
    QProcess& launch(const QStringList& arguments = {}) { return launch(arguments, environment); }

    /// Starts the instance and waits until it answers on its socket.
    QProcess& startInstance()
    {
        QProcess& instance = launch();
        // Listening is enough: a launch waits for the instance's loop to answer it.
        const bool up = waitUntil(
            [&] {
                if (instance.state() == QProcess::NotRunning)
                    return true;
                QLocalSocket probe;
                probe.connectToServer(socketPath());
                return probe.waitForConnected(200);
            },
            20000);
        EXPECT_TRUE(up && instance.state() == QProcess::Running)
            << "waited 20 s for the instance to listen; its stderr: "
            << instance.readAllStandardError().toStdString();
        return instance;
    }

    /// Waits for a launch to end; its exit status, or -1 when it was still running.
    int finish(QProcess& process, int timeoutMs = 30000)
    {
        if (!waitUntil([&] { return process.state() == QProcess::NotRunning; }, timeoutMs)) {
            std::fprintf(stderr, "a launch still ran after %d ms; killed\n", timeoutMs);
            stop(process);
            return -1;
        }
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    /// The top-level window of the setup view (700 wide), if mapped.
    std::optional<Window> setupWindow()
    {
        for (const auto& window : ourTopLevels(display))
            if (window.width == 700)
                return window.id;
        return std::nullopt;
    }

    QTemporaryDir temp;
    QProcessEnvironment environment;
    std::vector<std::unique_ptr<QProcess>> launches;
    Display* display = nullptr;
};

// ---- Another user ----

// With no private runtime folder, the socket goes to a folder in the temp folder. Another user
// who took that name first — with a socket of their own (the old place of ours), or a folder with
// one in it — gets nothing: no link, no command, and Velmora says why in one line instead of
// handing its key over.
TEST_F(SingleInstanceTest, ANamePlantedByAnotherUserIsRefused)
{
    SecondUser peer;
    if (!peer.made)
        GTEST_SKIP() << peer.why;
    struct Case {
        const char* what;
        bool folder;
    };
    for (const Case& c :
         {Case{"their socket under our name", false}, Case{"their folder under our name", true}}) {
        SCOPED_TRACE(c.what);
        const QString shared = temp.path() + (c.folder ? "/tmp-folder" : "/tmp-socket");
        ASSERT_TRUE(QDir().mkpath(shared));
        ::chmod(shared.toUtf8().constData(), 01777);
        const QString planted = shared + "/velmora-" + QString::number(::getuid());
        QString listening = planted;
        if (c.folder) {
            QProcess mkdir;
            peer.start(mkdir, "/bin/mkdir", {"-m", "0755", planted});
            ASSERT_TRUE(mkdir.waitForFinished(10000) && mkdir.exitCode() == 0)
                << mkdir.readAllStandardError().toStdString();
            listening = planted + "/velmora.socket";
        }
        QProcess listener;
        ASSERT_TRUE(peer.startPython(listener, kListener, {listening, "8"}, "ready"));

        QProcessEnvironment env = environment;
        env.remove("XDG_RUNTIME_DIR");
        env.insert("TMPDIR", shared);
        for (const QStringList& arguments :
             {QStringList{"velmora://setup?key=kv_0123456789abcdef0123456789abcdef"}, QStringList{"--press"},
              QStringList{}}) {
            SCOPED_TRACE(arguments.join(' ').toStdString());
            QProcess& victim = launch(arguments, env);
            EXPECT_EQ(finish(victim), 1) << "it went on (or handed over) in a place of another user";
            const QString err = QString::fromUtf8(victim.readAllStandardError());
            EXPECT_TRUE(err.contains(planted)) << err.toStdString();
            // The one line, and no other (a notification helper adds nothing to stderr).
            EXPECT_EQ(err.count('\n'), 1) << err.toStdString();
            stop(victim);
        }
        EXPECT_EQ(lastLine(listener, 15000), "nobody came") << "the other user's socket was reached";
    }

    // Had the runtime folder been another user's, it would be passed over the same way.
    const QString theirs = temp.path() + "/theirs";
    ASSERT_TRUE(QDir().mkpath(theirs));
    ::chmod(theirs.toUtf8().constData(), 0700);
    ASSERT_EQ(::chown(theirs.toUtf8().constData(), peer.uid, peer.uid), 0);
    EXPECT_NE(privateFolderProblem(theirs.toStdString()).find("другому пользователю"), std::string::npos);
}

// A socket in our place that is another user's (bound there before us, somehow): our launch and
// our key binding hand it nothing, not even the bytes of a link.
TEST_F(SingleInstanceTest, ALaunchTalksOnlyToAnInstanceOfItsOwnUser)
{
    SecondUser peer;
    if (!peer.made)
        GTEST_SKIP() << peer.why;
    const QString open = temp.path() + "/open";
    ASSERT_TRUE(QDir().mkpath(open));
    ::chmod(open.toUtf8().constData(), 0777);
    const QString socket = open + "/velmora.socket";
    QProcess listener;
    ASSERT_TRUE(peer.startPython(listener, kListener, {socket, "8"}, "ready"));
    InstanceRequest request;
    request.links = {"velmora://setup?key=kv_0123456789abcdef0123456789abcdef"};
    EXPECT_EQ(deliverToInstance(socket.toStdString(), request, 3000), Delivery::foreignPeer);
    EXPECT_EQ(lastLine(listener, 15000), "received 0") << "the other user's listener got our bytes";

    QProcess second;
    ASSERT_TRUE(peer.startPython(second, kListener, {socket + "2", "8"}, "ready"));
    EXPECT_EQ(
        ControlClient::send(InstancePlace::forSocket((socket + "2").toStdString()), ControlCommand::press),
        ControlClient::Result::foreignPeer);
    EXPECT_EQ(lastLine(second, 15000), "received 0");
}

// The instance serves its own user only: another user's process that reaches its socket is cut
// off unheard.
TEST_F(SingleInstanceTest, TheInstanceServesOnlyItsOwnUser)
{
    SecondUser peer;
    if (!peer.made)
        GTEST_SKIP() << peer.why;
    const QString open = temp.path() + "/open";
    ASSERT_TRUE(QDir().mkpath(open));
    ::chmod(open.toUtf8().constData(), 0755);
    SingleInstance running(open + "/instance.socket");
    int commands = 0;
    running.setControlHandler([&](ControlCommand, std::optional<double>) { ++commands; });
    ASSERT_TRUE(running.listen([](const QStringList&) {}));
    // Opened wide on purpose, as if the folder's protection had failed.
    ::chmod((open + "/instance.socket").toUtf8().constData(), 0777);

    QProcess presser;
    peer.start(presser, "/usr/bin/python3", {"-c", kPresser, open + "/instance.socket"});
    const QString answer = lastLine(presser, 15000);
    EXPECT_EQ(answer, "answer b''") << presser.readAllStandardError().toStdString();
    EXPECT_EQ(commands, 0);

    // Our own user is served on the same socket (the client blocks: another thread, as another
    // process would).
    std::atomic<ControlClient::Result> result{ControlClient::Result::noAnswer};
    std::atomic<bool> done{false};
    std::thread own([&] {
        result = ControlClient::send(running.place(), ControlCommand::press, 5000);
        done = true;
    });
    waitUntil([&] { return done.load(); }, 10000);
    own.join();
    EXPECT_EQ(result.load(), ControlClient::Result::delivered);
    EXPECT_EQ(commands, 1);
}

// ---- Many launches at once ----

// Launches at once, each with links: exactly one goes on as the application, every other hands
// its links over (or says in one line that it could not, and exits 1), and the instance's socket
// is the one it made.
TEST_F(SingleInstanceTest, ABurstOfLaunchesLeavesOneInstanceAndItsSocket)
{
    constexpr int kRounds = 2;
    constexpr int kAtOnce = 50;
    constexpr int kLinksEach = 3;
    constexpr int kStallMs = 4000;
    QProcess* instance = nullptr;
    ino_t socketInode = 0;
    int handedOver = 0;
    int refused = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<QProcess*> burst;
        QElapsedTimer stalled;
        stalled.start();
        if (instance)
            ::kill(pid_t(instance->processId()), SIGSTOP);
        for (int i = 0; i < kAtOnce; ++i) {
            QStringList links;
            for (int j = 0; j < kLinksEach; ++j)
                links << QString("velmora://setup?n=%1-%2-%3").arg(round).arg(i).arg(j);
            burst.push_back(&launch(links));
        }
        // Every launch but the instance ends; the instance, in the first round, is whichever
        // took the lock. In the second the instance is there but stalled for a while, as a busy
        // or swapped-out one is: a launch that gets no answer at once must still not take over.
        const int expectedRunning = instance ? 0 : 1;
        if (instance) {
            waitUntil([&] { return stalled.elapsed() >= kStallMs; }, kStallMs);
            ::kill(pid_t(instance->processId()), SIGCONT);
        }
        QElapsedTimer timer;
        timer.start();
        auto running = [&] {
            int count = 0;
            for (QProcess* process : burst)
                count += process->state() != QProcess::NotRunning;
            return count;
        };
        const bool settled = waitUntil([&] { return running() <= expectedRunning; }, 120000);
        ASSERT_TRUE(settled) << "waited 120 s for all but " << expectedRunning << " of " << kAtOnce
                             << " launches to end; still running: " << running();
        std::fprintf(stderr, "round %d: %d launches settled in %lld ms\n", round, kAtOnce,
                     static_cast<long long>(timer.elapsed()));
        const int refusedBefore = refused;
        for (QProcess* process : burst) {
            if (process->state() != QProcess::NotRunning) {
                ASSERT_EQ(instance, nullptr) << "a second instance is running";
                instance = process;
                continue;
            }
            const QString err = QString::fromUtf8(process->readAllStandardError());
            if (process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0) {
                ++handedOver;
                EXPECT_TRUE(err.isEmpty()) << err.toStdString();
            } else {
                ++refused;
                EXPECT_EQ(process->exitCode(), 1) << err.toStdString();
                EXPECT_EQ(err.count('\n'), 1) << err.toStdString();
            }
        }
        ASSERT_NE(instance, nullptr) << "nobody became the instance";
        ASSERT_EQ(instance->state(), QProcess::Running);
        std::fprintf(stderr, "round %d: %d launches said they could not hand over\n", round,
                     refused - refusedBefore);

        struct stat info {};
        ASSERT_EQ(::lstat(socketPath().toUtf8().constData(), &info), 0) << "the instance's socket is gone";
        EXPECT_TRUE(S_ISSOCK(info.st_mode));
        if (round == 0)
            socketInode = info.st_ino;
        else
            EXPECT_EQ(info.st_ino, socketInode) << "the running instance's socket was replaced";
        EXPECT_TRUE(InstanceLock::isHeld((runtime() + "/velmora.lock").toStdString()));
    }
    std::fprintf(stderr, "%d launches handed their links over\n", handedOver);
    // Every handed-over link reached the instance (it names each hand-over on stderr).
    QString said;
    const QRegularExpression handed("передал ссылок: (\\d+)");
    auto counted = [&] {
        said += QString::fromUtf8(instance->readAllStandardError());
        int links = 0;
        for (auto match = handed.globalMatch(said); match.hasNext();)
            links += match.next().captured(1).toInt();
        return links;
    };
    // A launch that gave up waiting may still have had its links read once the instance came
    // round to them: those count as neither lost nor required.
    EXPECT_TRUE(waitUntil([&] { return counted() >= handedOver * kLinksEach; }, 10000))
        << "links received: " << counted() << ", handed over: " << handedOver * kLinksEach;
    EXPECT_LE(counted(), (handedOver + refused) * kLinksEach) << "links arrived twice";
    // Still answering.
    EXPECT_EQ(deliverToInstance(socketPath().toStdString(), {}, 5000), Delivery::delivered);
}

// ---- A link that tries to carry a command ----

TEST_F(SingleInstanceTest, ALinkWithALineFeedCarriesNoCommandIn)
{
    QProcess& instance = startInstance();
    ASSERT_EQ(instance.state(), QProcess::Running);
    const auto before = ourTopLevels(display).size();
    QProcess& injected = launch({"velmora://setup?key=kv_0123456789abcdef0123456789abcdef\ncontrol press"});
    EXPECT_EQ(finish(injected), 1);
    const QString err = QString::fromUtf8(injected.readAllStandardError());
    EXPECT_TRUE(err.contains("Ссылка установки повреждена")) << err.toStdString();
    EXPECT_EQ(err.count('\n'), 1) << err.toStdString();
    // A dictation would show its plaque.
    waitUntil([] { return false; }, 1000);
    EXPECT_EQ(ourTopLevels(display).size(), before) << "something started";

    // The check itself sees a dictation: a real press brings the plaque up.
    QProcess& press = launch({"--press"});
    EXPECT_EQ(finish(press), 0) << press.readAllStandardError().toStdString();
    EXPECT_TRUE(waitUntil([&] { return ourTopLevels(display).size() > before; }, 5000))
        << "a press showed no plaque: the check above proves nothing";
    EXPECT_EQ(finish(launch({"--cancel"})), 0);

    // Sent straight to the socket, the same link is refused there too, and so are the bytes of
    // the old line protocol.
    InstanceRequest request;
    request.links = {"velmora://setup?k=x\ncontrol press"};
    EXPECT_EQ(deliverToInstance(socketPath().toStdString(), request, 5000), Delivery::brokenLink);
    QProcess raw;
    raw.start("/usr/bin/python3",
              {"-c",
               "import socket,sys\ns=socket.socket(socket.AF_UNIX)\ns.settimeout(5)\ns.connect(sys.argv[1])\n"
               "s.sendall(b'velmora://setup?key=x\\ncontrol press\\n\\n')\nprint(repr(s.recv(64)))",
               socketPath()});
    EXPECT_TRUE(raw.waitForFinished(10000));
    EXPECT_TRUE(raw.readAllStandardOutput().contains("malformed"));
    waitUntil([] { return false; }, 500);
    const QString said = QString::fromUtf8(instance.readAllStandardError());
    EXPECT_TRUE(said.contains("повреждённую ссылку")) << said.toStdString();
    EXPECT_EQ(instance.state(), QProcess::Running);
}

// ---- A second plain launch ----

TEST_F(SingleInstanceTest, ASecondPlainLaunchBringsTheSetupWindowToTheFront)
{
    QProcess& instance = startInstance();
    ASSERT_EQ(instance.state(), QProcess::Running);
    ASSERT_FALSE(setupWindow()) << "a configured instance starts without its window";

    QProcess& second = launch();
    EXPECT_EQ(finish(second, 15000), 0) << second.readAllStandardError().toStdString();
    std::optional<Window> window;
    ASSERT_TRUE(waitUntil([&] { return (window = setupWindow()).has_value(); }, 10000))
        << "waited 10 s for a 700-wide Velmora window after the second launch";

    // Another window over it; a third launch brings it back on top, with the focus.
    QWidget cover;
    cover.setWindowTitle("cover");
    cover.setGeometry(0, 0, 1280, 800);
    cover.show();
    cover.raise();
    cover.activateWindow();
    const Window coverId = Window(cover.winId());
    ASSERT_TRUE(
        waitUntil([&] { return stackingIndex(display, coverId) > stackingIndex(display, *window); }, 5000));
    QProcess& third = launch();
    EXPECT_EQ(finish(third, 15000), 0) << third.readAllStandardError().toStdString();
    EXPECT_TRUE(
        waitUntil([&] { return stackingIndex(display, *window) > stackingIndex(display, coverId); }, 10000))
        << "the setup window stayed under another window";
    EXPECT_EQ(setupWindow(), window) << "one setup window, not a second";
    EXPECT_TRUE(waitUntil([&] { return focusedXWindow() == *window; }, 5000))
        << "focus is on " << focusedXWindow() << ", not the setup window " << *window;
    EXPECT_EQ(instance.state(), QProcess::Running);
}

// ---- A key binding's command with nobody running ----

// Records the notifications sent to the session bus's notification service.
class NotificationServer : public QDBusVirtualObject {
public:
    QStringList bodies;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.member() != "Notify")
            return false;
        const auto arguments = message.arguments();
        if (arguments.size() >= 5)
            bodies << arguments[3].toString() + ": " + arguments[4].toString();
        connection.send(message.createReply(QVariantList{uint(bodies.size())}));
        return true;
    }
    QString introspect(const QString&) const override { return {}; }
};

TEST_F(SingleInstanceTest, ACommandWithNobodyRunningIsShownAsANotification)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected()) << "the desktop session has no session bus";
    NotificationServer server;
    ASSERT_TRUE(bus.registerVirtualObject("/org/freedesktop/Notifications", &server));
    ASSERT_TRUE(bus.registerService("org.freedesktop.Notifications"));

    QProcess& press = launch({"--press"});
    EXPECT_EQ(finish(press), 1);
    const QString err = QString::fromUtf8(press.readAllStandardError());
    EXPECT_TRUE(err.contains("не запущена")) << err.toStdString();
    EXPECT_EQ(err.count('\n'), 1) << err.toStdString();
    EXPECT_TRUE(waitUntil([&] { return !server.bodies.isEmpty(); }, 5000)) << "no notification came";
    ASSERT_EQ(server.bodies.size(), 1);
    EXPECT_TRUE(server.bodies[0].contains("--press")) << server.bodies[0].toStdString();
    EXPECT_FALSE(QFile::exists(socketPath())) << "a command started nothing";

    bus.unregisterService("org.freedesktop.Notifications");
    bus.unregisterObject("/org/freedesktop/Notifications");
}

} // namespace
