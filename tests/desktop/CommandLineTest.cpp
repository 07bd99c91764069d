// The informational options of the real executable: they answer and exit without a display,
// beside a running instance or not, and never start the application or open a window.
#include "support/DesktopTestKit.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// After gtest: Xlib's macros (None, Bool) would break its headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>

using namespace velmora::desktoptest;

namespace {

// The status stays -1 after a timeout or a crash, so a run that went wrong can never match an
// expected 0 or 2.
struct Outcome {
    int status = -1;
    QString out, err;
};

// Mapped windows of ours anywhere under the root (top-level, or docked in the tray).
int ourMappedWindows(Display* display, Window window)
{
    // Xlib allocates the child list for each call and the caller must free it. A window whose tree
    // can't be read simply adds nothing to the count.
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count))
        return 0;
    int found = 0;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        XClassHint hint{};
        // IsViewable needs the window and all its ancestors to be mapped, so an icon docked in a
        // hidden tray doesn't count. The class hint is asked for last because it allocates two
        // strings, which only this branch frees.
        if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable &&
            XGetClassHint(display, children[i], &hint)) {
            // A window may carry a hint without a class, and strcmp must not be given null.
            if (hint.res_class && std::strcmp(hint.res_class, "velmora") == 0)
                ++found;
            XFree(hint.res_name);
            XFree(hint.res_class);
        }
        // The search goes down whatever the child was: a docked icon sits under the tray's own
        // window, which has another class or may have none.
        found += ourMappedWindows(display, children[i]);
    }
    // With no children the list stays null, and XFree is only for memory Xlib handed out.
    if (children)
        XFree(children);
    return found;
}

// Each test gets its own configuration and runtime folders, so the processes it starts can meet
// each other but not an instance the developer has open.
class CommandLineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        ASSERT_TRUE(temp.isValid());
        QDir(temp.path()).mkpath("config/KivoDictation");
        QDir(temp.path()).mkpath("runtime");
        // The instance lookup passes over a runtime folder that others can enter. With looser
        // permissions it would fall back to a folder outside this test's own.
        QFile::setPermissions(temp.path() + "/runtime",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile config(temp.path() + "/config/KivoDictation/config.json");
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write(R"({"apiKey": "kv_0123456789abcdef0123456789abcdef"})");
        // Closing flushes the text to disk before a child process can read it.
        config.close();
        // Starting from the system environment keeps DISPLAY, so the children open windows on the
        // same server the test counts on.
        environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_CONFIG_HOME", temp.path() + "/config");
        environment.insert("XDG_RUNTIME_DIR", temp.path() + "/runtime");
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
    }
    void TearDown() override
    {
        // The instance gets 3 s to quit on request before it is killed. It must be gone before the
        // temporary folder under it is removed.
        if (running.state() != QProcess::NotRunning) {
            running.terminate();
            if (!running.waitForFinished(3000))
                running.kill();
            running.waitForFinished(3000);
        }
        // TearDown also runs when SetUp failed half-way, so the display may still be null.
        if (display)
            XCloseDisplay(display);
    }

    int windows() { return ourMappedWindows(display, DefaultRootWindow(display)); }

    Outcome run(const QStringList& arguments, bool withDisplay)
    {
        QProcess process;
        // The change goes into a copy, so a run without a display leaves the fixture's environment
        // whole for the next one.
        QProcessEnvironment env = environment;
        if (!withDisplay)
            env.remove("DISPLAY");
        process.setProcessEnvironment(env);
        process.start(VELMORA_EXECUTABLE, arguments);
        Outcome outcome;
        // An option that started the application would still be running here.
        if (!process.waitForFinished(5000)) {
            ADD_FAILURE() << "waited 5 s for velmora " << arguments.join(' ').toStdString() << " to exit";
            process.kill();
            process.waitForFinished(2000);
            return outcome;
        }
        // An exit code means nothing after a crash, so a crash is reported as -1.
        outcome.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        outcome.out = QString::fromUtf8(process.readAllStandardOutput());
        outcome.err = QString::fromUtf8(process.readAllStandardError());
        return outcome;
    }

    void expectAnswers(bool withDisplay)
    {
        // The count is compared with itself, not with zero, because a running instance already has
        // its icon mapped.
        const int before = windows();
        const Outcome help = run({"--help"}, withDisplay);
        EXPECT_EQ(help.status, 0);
        EXPECT_TRUE(help.out.contains("--version")) << help.out.toStdString();
        EXPECT_TRUE(help.err.isEmpty()) << help.err.toStdString();

        const Outcome version = run({"--version"}, withDisplay);
        EXPECT_EQ(version.status, 0);
        EXPECT_TRUE(version.out.startsWith("velmora ")) << version.out.toStdString();

        // An unknown option must fail with 2 and write to standard error alone, so a script
        // reading standard output gets no usage text by mistake.
        const Outcome wrong = run({"--frobnicate"}, withDisplay);
        EXPECT_EQ(wrong.status, 2);
        EXPECT_TRUE(wrong.err.contains("--frobnicate")) << wrong.err.toStdString();
        EXPECT_TRUE(wrong.err.contains("--help")) << "the usage follows the complaint";
        EXPECT_TRUE(wrong.out.isEmpty());

        // A window that flashed up would still be counted a moment later.
        waitUntil([] { return false; }, 300);
        EXPECT_EQ(windows(), before);
    }

    QTemporaryDir temp;
    QProcessEnvironment environment;
    QProcess running;
    Display* display = nullptr;
};

TEST_F(CommandLineTest, OptionsAnswerWithoutADisplay)
{
    // Only the child loses DISPLAY. The fixture keeps its own connection and goes on counting
    // windows.
    expectAnswers(false);
}

TEST_F(CommandLineTest, OptionsAnswerOnADesktopWithoutStartingTheApplication)
{
    expectAnswers(true);
}

TEST_F(CommandLineTest, OptionsAnswerBesideARunningInstanceAndLeaveItAlone)
{
    // Sharing the environment means sharing the runtime folder, which is where a later launch
    // would look for this instance.
    running.setProcessEnvironment(environment);
    running.start(VELMORA_EXECUTABLE, {});
    ASSERT_TRUE(running.waitForStarted(5000)) << "waited 5 s for the running instance to start";
    ASSERT_TRUE(waitUntil([&] { return windows() > 0; }, 15000, "the running instance's tray icon"))
        << "waited 15 s for the running instance's tray icon; it never docked";
    // Counted only after the icon has docked. Taken earlier, the icon's own arrival would look
    // like a window the options had opened.
    const int before = windows();
    expectAnswers(true);
    EXPECT_EQ(running.state(), QProcess::Running);
    EXPECT_EQ(windows(), before) << "the running instance was asked to open something";
}

} // namespace
