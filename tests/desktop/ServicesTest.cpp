// The smaller desktop services: autostart entry, folders, single instance, opening files and
// panels, sounds, wording, key translation, and the application object.
#include "platform/linux/desktop/LinuxWording.h"
#include "platform/linux/qt/QtApplication.h"
#include "platform/linux/qt/SingleInstance.h"
#include "platform/linux/x11/XInput2KeyMonitor.h"
#include "platform/linux/xdg/AutostartLoginItem.h"
#include "platform/linux/xdg/CanberraSound.h"
#include "platform/linux/xdg/XdgPaths.h"
#include "platform/linux/xdg/XdgWorkspace.h"
#include "support/DesktopTestKit.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QWindow>

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::desktoptest;
using namespace velmora::linux_backend;
using Type = platform::KeyEvent::Type;

namespace {

// Runs the small desktop services against real files, sockets and Qt widgets. The fixture gives
// each test a fresh temporary directory and points XDG_CONFIG_HOME at it, so autostart entries and
// instance sockets stay out of the user's own folders. Hand-overs block, so tests with a live
// receiver make them from a second thread or process while the main thread keeps its event loop
// turning. Workspace tests replace the process start with a recorder, and key translation is
// called directly with keycodes and keysyms. The last tests launch the real executable, when its
// path is compiled in, and judge it by exit code and stderr.
class ServicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        ASSERT_TRUE(temp.isValid());
        // An unset variable reads as an empty array and comes back as an empty value; configHome()
        // falls back to ~/.config for that too.
        savedConfigHome = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", temp.path().toUtf8());
    }
    void TearDown() override { qputenv("XDG_CONFIG_HOME", savedConfigHome); }

    QTemporaryDir temp;
    QByteArray savedConfigHome;
};

TEST_F(ServicesTest, ConfigHomeFollowsXdgRules)
{
    // A trailing slash is dropped. A relative or empty value is ignored in favour of .config under
    // the home directory.
    const std::pair<QByteArray, std::string> cases[] = {
        {"/somewhere/conf", "/somewhere/conf"},
        {"/somewhere/conf/", "/somewhere/conf"},
        {"relative/conf", (QDir::homePath() + "/.config").toStdString()},
        {"", (QDir::homePath() + "/.config").toStdString()},
    };
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE(value.toStdString());
        // Replaces the fixture's value on each pass. TearDown() puts back what was there before
        // the test, so nothing needs restoring here.
        qputenv("XDG_CONFIG_HOME", value);
        EXPECT_EQ(XdgPaths::configHome(), expected);
        EXPECT_EQ(XdgPaths().applicationSupportDirectory(), expected);
    }
}

TEST_F(ServicesTest, AutostartEntryRegistersAndUnregisters)
{
    // The path holds a space, so it stays one argument in the Exec line only if it is quoted.
    AutostartLoginItem item("/opt/my apps/velmora$1");
    const QString path = temp.path() + "/autostart/velmora.desktop";
    EXPECT_EQ(item.status(), 0);
    // Both calls return an optional error: no value means success.
    EXPECT_FALSE(item.unregisterItem().has_value()) << "removing an absent entry is no error";

    ASSERT_FALSE(item.registerItem().has_value());
    EXPECT_EQ(item.status(), 1);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.contains("Exec=\"/opt/my apps/velmora\\$1\"\n")) << text.toStdString();
    // QFile refuses to open while it is already open, so the read must be closed before the
    // append.
    file.close();

    // Switched off in the desktop's own autostart dialog.
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("Hidden=true\n");
    file.close();
    // The file still exists here, so status() has to read its content: an entry with Hidden=true
    // counts as not registered.
    EXPECT_EQ(item.status(), 0);

    ASSERT_FALSE(item.unregisterItem().has_value());
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(item.status(), 0);
}

TEST_F(ServicesTest, AutostartFailureIsDescribed)
{
    // The config home is a file: the autostart folder cannot be made.
    QFile blocker(temp.path() + "/file");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A regular file as the parent makes creating the folder fail even for root, whom missing
    // write permission would not stop.
    qputenv("XDG_CONFIG_HOME", blocker.fileName().toUtf8());
    const auto error = AutostartLoginItem("/usr/bin/velmora").registerItem();
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(error->description.find("autostart"), std::string::npos) << error->description;
}

TEST_F(ServicesTest, SecondLaunchHandsItsLinksToTheRunningInstance)
{
    const QString name = temp.path() + "/instance.socket";
    SingleInstance running(name);
    QStringList received;
    ASSERT_TRUE(running.listen([&](const QStringList& urls) { received += urls; }));

    // The second launch blocks while it talks: run it on another thread as another process would.
    auto handed = SingleInstance::HandOver::noInstance;
    std::thread second([&] {
        SingleInstance launch(name);
        handed = launch.handOver({"velmora://setup#key=kv_1", "https://elsewhere.example/"}, 3000);
    });
    // The launch gets its answer only while this thread turns the event loop, so the wait comes
    // before join(). Joining first would leave handOver() blocked until its 3000 ms ran out. After
    // join() it is also safe to read handed, which the other thread writes.
    waitUntil([&] { return !received.isEmpty(); }, 5000);
    second.join();
    EXPECT_EQ(handed, SingleInstance::HandOver::delivered);
    // Two links went in and one arrives: the https one is not of the velmora scheme and is dropped
    // without failing the hand-over.
    EXPECT_EQ(received, QStringList{"velmora://setup#key=kv_1"});

    EXPECT_EQ(SingleInstance(temp.path() + "/nobody.socket").handOver({"velmora://x"}, 300),
              SingleInstance::HandOver::noInstance);
    // A live instance keeps its socket: a second one cannot take it over.
    EXPECT_FALSE(SingleInstance(name).listen([](const QStringList&) {}));
}

// A long link still reaches the running instance whole; one over the limit is refused there
// and then, and in no case does the launch go on as a second instance.
TEST_F(ServicesTest, LongLinksAreHandedOverWholeAndTooLongOnesAreRefusedNotRunTwice)
{
    const QString name = temp.path() + "/instance.socket";
    SingleInstance running(name);
    QStringList received;
    ASSERT_TRUE(running.listen([&](const QStringList& urls) { received += urls; }));

    struct Case {
        const char* what;
        QString link;
        SingleInstance::HandOver outcome;
    };
    const QString prefix = "velmora://setup?key=";
    // The prefix is 20 characters long, so the first link has 65536 + 20 = 65556 bytes and the
    // second 1048596. The third exceeds kMaxMessageBytes by those 20 bytes before any framing is
    // added.
    const Case cases[] = {
        {"just over the old 64 KB", prefix + QString(64 * 1024, 'k'), SingleInstance::HandOver::delivered},
        {"a megabyte", prefix + QString(1024 * 1024, 'k'), SingleInstance::HandOver::delivered},
        {"over the limit", prefix + QString(SingleInstance::kMaxMessageBytes, 'k'),
         SingleInstance::HandOver::tooLong},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the link of the previous case would end the wait below at once.
        received.clear();
        auto handed = SingleInstance::HandOver::noInstance;
        std::thread second([&] { handed = SingleInstance(name).handOver({c.link}, 5000); });
        // A delivered link ends the wait as soon as it arrives. For a refused one nothing should
        // come, so the full 300 ms pass to give a wrong delivery time to show up.
        waitUntil([&] { return !received.isEmpty(); },
                  c.outcome == SingleInstance::HandOver::delivered ? 10000 : 300);
        second.join();
        EXPECT_EQ(handed, c.outcome);
        if (c.outcome == SingleInstance::HandOver::delivered)
            EXPECT_EQ(received, QStringList{c.link});
        else
            EXPECT_TRUE(received.isEmpty());
    }
}

TEST_F(ServicesTest, AnInstanceThatDoesNotAnswerIsNoReasonToStartASecondOne)
{
    // Listening, but its loop never gets to the hand-over (busy, or stopped in a debugger).
    const QString name = temp.path() + "/instance.socket";
    // The socket accepts connections, but no code reads from them. That the connect succeeds is
    // what separates unanswered from noInstance, where nobody listens at all.
    QLocalServer stuck;
    ASSERT_TRUE(stuck.listen(name));
    EXPECT_EQ(SingleInstance(name).handOver({"velmora://setup?key=x"}, 300),
              SingleInstance::HandOver::unanswered);
}

TEST_F(ServicesTest, SocketOfACrashedInstanceIsReplaced)
{
    const QString name = temp.path() + "/instance.socket";
    // A plain file takes the place of the leftover socket. Binding to an existing path fails, so
    // listen() has to clear it first, yet it must still refuse when a live instance answers there.
    QFile stale(name);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    SingleInstance running(name);
    EXPECT_TRUE(running.listen([](const QStringList&) {}));
}

TEST_F(ServicesTest, OversizedOrUnframedMessagesAreCutOff)
{
    const QString name = temp.path() + "/instance.socket";
    SingleInstance running(name);
    int calls = 0;
    ASSERT_TRUE(running.listen([&](const QStringList&) { ++calls; }));
    // One letter and four length bytes which, read high byte first, make 0x7fffffff or 2147483647.
    // Nothing follows them, so the receiver must give up on the announced length alone, not after
    // collecting that much.
    const QByteArray announcedTooLong("L\x7f\xff\xff\xff", 5);
    for (const QByteArray& message :
         {"velmora://" + QByteArray(SingleInstance::kMaxMessageBytes + 10, 'a'), announcedTooLong}) {
        QLocalSocket peer;
        peer.connectToServer(name);
        ASSERT_TRUE(waitUntil([&] { return peer.state() == QLocalSocket::ConnectedState; }));
        peer.write(message);
        // The peer never disconnects by itself, so reaching this state means the receiver closed
        // the connection. The wait also lets the buffered write go out.
        EXPECT_TRUE(waitUntil([&] { return peer.state() == QLocalSocket::UnconnectedState; }));
    }
    EXPECT_EQ(calls, 0);
}

// Overrides the process start, so the inherited path and pane handling runs as it is while no
// program is launched. The record is the program followed by its arguments, and the start is
// reported as successful.
class RecordingWorkspace : public XdgWorkspace {
public:
    QStringList started;

protected:
    bool startDetached(const QString& program, const QStringList& arguments) override
    {
        started = QStringList{program} + arguments;
        return true;
    }
};

TEST_F(ServicesTest, FilesOpenWithXdgOpenAsOneArgument)
{
    // The arguments form a list with no shell in between, so the spaces, semicolon and tilde of
    // the second path stay plain characters. The third path gains "./" because xdg-open would
    // otherwise take the leading dash for an option.
    const std::pair<std::string, QStringList> cases[] = {
        {"/home/u/.config/KivoDictation/config.json",
         {"xdg-open", "/home/u/.config/KivoDictation/config.json"}},
        {"/tmp/a b; rm -rf ~", {"xdg-open", "/tmp/a b; rm -rf ~"}},
        {"-rf", {"xdg-open", "./-rf"}},
    };
    for (const auto& [path, expected] : cases) {
        RecordingWorkspace workspace;
        EXPECT_TRUE(workspace.openFile(path));
        EXPECT_EQ(workspace.started, expected);
    }
    RecordingWorkspace workspace;
    EXPECT_FALSE(workspace.openFile(""));
}

TEST_F(ServicesTest, SettingsPanesOpenTheDesktopsOwnPanels)
{
    using platform::SettingsPane;
    struct Case {
        SettingsPane pane;
        const char* desktop;
        QStringList command;
    };
    // The desktop value can be a colon-separated list, so "ubuntu:GNOME" has to match GNOME. An
    // empty command means that this desktop has no panel for the pane.
    const Case cases[] = {
        {SettingsPane::microphone, "GNOME", {"gnome-control-center", "sound"}},
        {SettingsPane::accessibility, "ubuntu:GNOME", {"gnome-control-center", "universal-access"}},
        {SettingsPane::inputMonitoring, "GNOME", {}},
        {SettingsPane::accessibility, "KDE", {"systemsettings", "kcm_access"}},
        {SettingsPane::microphone, "", {}},
        {SettingsPane::microphone, "i3", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(platform::settingsPaneName(c.pane)) + " on " + c.desktop);
        EXPECT_EQ(XdgWorkspace::settingsCommand(c.pane, c.desktop), c.command);
    }
    qputenv("XDG_CURRENT_DESKTOP", "i3");
    // The recorder would report any start as successful, so false here shows that an empty command
    // is never started.
    EXPECT_FALSE(RecordingWorkspace().openSettingsPane(SettingsPane::microphone));
}

TEST_F(ServicesTest, SoundsAndWording)
{
    CanberraSound sound("/snd");
    EXPECT_EQ(sound.fileFor(platform::SoundCue::recordingStarted), "/snd/tink.wav");
    EXPECT_EQ(sound.fileFor(platform::SoundCue::delivered), "/snd/pop.wav");
    EXPECT_EQ(sound.fileFor(platform::SoundCue::keySaved), "/snd/glass.wav");

    const auto wording = LinuxWording::make(false);
    EXPECT_EQ(wording.hotkeyTitles[0], "Правый Alt");
    // The reason is said once, by the menu beside the title; the wording only disables the kind.
    EXPECT_EQ(wording.hotkeyTitles[1], "Fn");
    // Titles and availability share their index: entry 1 is Fn in both.
    EXPECT_FALSE(wording.hotkeyAvailable[1]);
    EXPECT_EQ(LinuxWording::make(true).hotkeyTitles[1], "Fn");
    EXPECT_NE(wording.noAccessibilityPaste.find("Ctrl+V"), std::string::npos);
}

TEST_F(ServicesTest, KeyTranslationTracksHeldModifiers)
{
    XInput2KeyMonitor monitor(nullptr);
    // One step fed to the monitor; an empty expected means that the input yields no event.
    struct Step {
        unsigned keycode;
        unsigned long keysym;
        bool press;
        std::optional<platform::KeyEvent> expected;
    };
    const unsigned long altR = 0xffea, altGr = 0xfe03, shiftL = 0xffe1, capsLock = 0xffe5, letterA = 0x61,
                        escape = 0xff1b;
    // All steps go through one monitor, so their order matters. Right Alt gives 0x80040, Shift
    // adds 0x20000 to make 0xA0040, and releasing it returns to 0x80040. Caps Lock flips 0x10000
    // on each press and ignores releases, so the flag outlives the release until the second press,
    // on keycode 9. Letters go by keycode, not keysym: 38 gives 0, while keycode 9 with the same
    // letter has no mapping and gives 0x100 + 9 = 265.
    const Step steps[] = {
        {108, altR, true, platform::KeyEvent{Type::flagsChanged, 61, 0x80040}},
        {108, altR, true, std::nullopt}, // a repeated modifier press changes nothing
        {50, shiftL, true, platform::KeyEvent{Type::flagsChanged, 56, 0xA0040}},
        {38, letterA, true, platform::KeyEvent{Type::keyDown, 0, 0xA0040}},
        {38, letterA, false, std::nullopt},
        {50, shiftL, false, platform::KeyEvent{Type::flagsChanged, 56, 0x80040}},
        {108, altR, false, platform::KeyEvent{Type::flagsChanged, 61, 0}},
        {108, altR, false, std::nullopt}, // a release never pressed
        {108, altGr, true, platform::KeyEvent{Type::flagsChanged, 61, 0x80040}},
        {108, altGr, false, platform::KeyEvent{Type::flagsChanged, 61, 0}},
        {66, capsLock, true, platform::KeyEvent{Type::flagsChanged, 57, 0x10000}},
        {66, capsLock, false, std::nullopt},
        // Escape is the keysym, not the key at Escape's place (caps:swapescape).
        {66, escape, true, platform::KeyEvent{Type::keyDown, 53, 0x10000}},
        {9, capsLock, true, platform::KeyEvent{Type::flagsChanged, 57, 0}},
        {9, letterA, true, platform::KeyEvent{Type::keyDown, 0x100 + 9, 0}},
        {200, 0x1008ff13, true, platform::KeyEvent{Type::keyDown, 0x100 + 200, 0}},
    };
    int index = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(index++);
        const auto event = monitor.translate(step.keycode, step.keysym, step.press);
        // Stops at the first mismatch, which also guards the reads of step.expected below: it
        // holds a value whenever event does.
        ASSERT_EQ(event.has_value(), step.expected.has_value());
        if (event) {
            EXPECT_EQ(event->type, step.expected->type);
            EXPECT_EQ(event->keyCode, step.expected->keyCode);
            EXPECT_EQ(event->modifierFlags, step.expected->modifierFlags);
        }
    }
}

TEST_F(ServicesTest, ApplicationInsertsIntoOwnFocusedFieldAndDeliversLinks)
{
    QtApplication application;
    std::vector<std::string> links;
    application.deliverURLs({"velmora://early"});
    // Setting the handler passes on the waiting links at once; they are checked without another
    // turn of the event loop.
    application.setOpenURLsHandler([&](const std::vector<std::string>& urls) { links = urls; });
    EXPECT_EQ(links, std::vector<std::string>{"velmora://early"}) << "links from before the handler are kept";

    QLineEdit edit("Привет мир");
    edit.show();
    edit.activateWindow();
    // Activation and focus arrive asynchronously from the X server, and the insertion needs a
    // focused field of this application.
    ASSERT_TRUE(waitUntil([&] { return application.isActive() && QApplication::focusWidget() == &edit; }));
    // "Привет " takes positions 0 to 6, so 7 and 3 select "мир", which the inserted text replaces.
    edit.setSelection(7, 3);
    EXPECT_TRUE(application.insertIntoFocusedOwnTextInput("всем"));
    EXPECT_EQ(edit.text(), "Привет всем");

    // Ctrl+W of the main menu closes the window that has the focus.
    platform::MenuItem close;
    close.title = "Закрыть окно";
    close.keyEquivalent = "w";
    close.command = platform::MenuCommand::closeWindow;
    platform::MenuItem top;
    top.submenu = std::vector<platform::MenuItem>{close};
    application.setMainMenu({top});
    QKeyEvent press(QEvent::KeyPress, Qt::Key_W, Qt::ControlModifier, "w");
    // Sent to the window rather than the line edit, since that is where key presses from X enter
    // Qt.
    QApplication::sendEvent(edit.windowHandle(), &press);
    EXPECT_TRUE(waitUntil([&] { return !edit.isVisible(); }));
    // With its window closed the field no longer has the focus, so there is nowhere to insert and
    // the call reports false.
    EXPECT_FALSE(application.insertIntoFocusedOwnTextInput("x"));
}

} // namespace

#ifdef VELMORA_EXECUTABLE
TEST(ApplicationLaunchTest, WithoutDisplayItSaysSoInOneLineAndExits)
{
    QTemporaryDir runtime; // its own instance place: nothing else running may take the launch
    ASSERT_TRUE(runtime.isValid());
    // Two ways to have no X server: no display named, and a display number at which none is
    // expected to run.
    for (const char* display : {"", ":4711"}) {
        SCOPED_TRACE(display);
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", display);
        environment.insert("XDG_RUNTIME_DIR", runtime.path());
        process.setProcessEnvironment(environment);
        process.start(VELMORA_EXECUTABLE, {});
        // A plain blocking wait will do, since the child needs no answer from this process.
        ASSERT_TRUE(process.waitForFinished(10000));
        EXPECT_EQ(process.exitCode(), 2);
        const QByteArray message = process.readAllStandardError();
        EXPECT_EQ(message.count('\n'), 1) << message.toStdString();
        EXPECT_TRUE(message.contains("X")) << message.toStdString();
    }
}

// The real binary, launched with a link while an instance runs: it hands the link over and
// exits, or says why it could not in one line and exits 1 — it never goes on as a second copy.
TEST(ApplicationLaunchTest, WhileAnInstanceRunsALaunchOnlyHandsOverItsLink)
{
    ensureApplication(); // the running instance's side needs an event loop
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    const QString name = runtime.path() + "/velmora.socket";
    // Over the 64 KB the hand-over once took, under the 128 KB one argument may have.
    const QString link = "velmora://setup?key=" + QString(100 * 1024, 'k');
    auto launch = [&](QProcess& process) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_RUNTIME_DIR", runtime.path());
        process.setProcessEnvironment(environment);
        process.start(VELMORA_EXECUTABLE, {link});
        // waitForFinished() would not serve here: the running instance lives in this very process
        // and can take the link only while its event loop turns. A launch still alive after 30
        // seconds is killed and reported as false.
        const bool ended = waitUntil([&] { return process.state() == QProcess::NotRunning; }, 30000);
        if (!ended) {
            process.kill();
            process.waitForFinished(5000);
        }
        return ended;
    };
    {
        SCOPED_TRACE("an instance that takes the link");
        // Lives only to the end of this block, because the next one listens on the same socket
        // path.
        SingleInstance running(name);
        QStringList received;
        ASSERT_TRUE(running.listen([&](const QStringList& urls) { received += urls; }));
        QProcess second;
        ASSERT_TRUE(launch(second)) << "the launch went on as a second instance";
        EXPECT_EQ(second.exitCode(), 0);
        EXPECT_EQ(received, QStringList{link});
    }
    {
        SCOPED_TRACE("an instance that does not answer");
        // It holds the lock (so the launch may not take its place) but never reads.
        auto lock = InstanceLock::tryAcquire((runtime.path() + "/velmora.lock").toStdString());
        ASSERT_TRUE(lock);
        // The loop does turn during this wait, unlike in the fixture's test of a stuck instance,
        // but no handler ever reads the connection. The launch therefore has to give up by its own
        // timeout.
        QLocalServer stuck;
        ASSERT_TRUE(stuck.listen(name));
        QProcess second;
        ASSERT_TRUE(launch(second)) << "the launch went on as a second instance";
        EXPECT_EQ(second.exitCode(), 1);
        const QByteArray message = second.readAllStandardError();
        EXPECT_EQ(message.count('\n'), 1) << message.toStdString();
        EXPECT_TRUE(message.contains("не ответило")) << message.toStdString();
    }
}
#endif
