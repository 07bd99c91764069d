// The character before the caret read through the real accessibility bus in three toolkits'
// fields of other processes, each focused before the accessibility side started listening (no
// focus event will ever tell of it), and the accessibility switch that "trusted" stands for.
#include "desktop/Paster.h"
#include "platform/linux/atspi/AtspiAccessibility.h"
#include "platform/linux/x11/X11FocusedApplication.h"
#include "support/DesktopTestKit.h"
#include "support/GtkField.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/types.h>

using namespace velmora;
using namespace velmora::desktoptest;
using velmora::linux_backend::AtspiAccessibility;
using velmora::linux_backend::X11FocusedApplication;

namespace {

const QString kText = QString::fromUtf8("Текст.");

void setBusEnabled(bool enabled)
{
    QDBusMessage set = QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus",
                                                      "org.freedesktop.DBus.Properties", "Set");
    set << QString("org.a11y.Status") << QString("IsEnabled") << QVariant::fromValue(QDBusVariant(enabled));
    QDBusConnection::sessionBus().call(set);
}

bool busSays()
{
    QDBusMessage get = QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus",
                                                      "org.freedesktop.DBus.Properties", "Get");
    get << QString("org.a11y.Status") << QString("IsEnabled");
    const QDBusMessage reply = QDBusConnection::sessionBus().call(get);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           reply.arguments().first().value<QDBusVariant>().variant().toBool();
}

// The process behind the accessibility bus's name on this test's own session bus.
pid_t busLauncher()
{
    const auto reply = QDBusConnection::sessionBus().interface()->servicePid("org.a11y.Bus");
    return reply.isValid() ? pid_t(reply.value()) : -1;
}

struct Toolkit {
    const char* name;
    QString program; // empty: the GTK 3 helper
    QStringList arguments;
    QString title;
};
// Test names and messages show the case by its name, not its bytes.
void PrintTo(const Toolkit& toolkit, std::ostream* os)
{
    *os << toolkit.name;
}

class CaretContextTest : public ::testing::TestWithParam<Toolkit> {
protected:
    void SetUp() override { ensureApplication(); }
    void TearDown() override
    {
        if (field.state() != QProcess::NotRunning) {
            field.kill();
            field.waitForFinished(2000);
        }
    }
    QProcess field;
};

TEST_P(CaretContextTest, CharacterBeforeCaretOfAFieldFocusedBeforeListening)
{
    const Toolkit& t = GetParam();
    std::unique_ptr<GtkField> gtk3;
    if (t.program.isEmpty()) {
        gtk3 = std::make_unique<GtkField>();
        ASSERT_TRUE(gtk3->waitReady());
        ASSERT_TRUE(gtk3->setText(kText));
    } else {
        // Qt must follow the bus's switch, not the session's "always on".
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.remove("QT_LINUX_ACCESSIBILITY_ALWAYS_ON");
        environment.insert("GSK_RENDERER", "cairo");
        field.setProcessEnvironment(environment);
        field.start(t.program, t.arguments + QStringList{kText});
        ASSERT_TRUE(field.waitForStarted());
        const auto window = runPumping(
            "xdotool", {"search", "--sync", "--onlyvisible", "--limit", "1", "--name", t.title}, 15000);
        ASSERT_TRUE(window && !window->trimmed().isEmpty());
        runPumping("xdotool", {"windowfocus", "--sync", QString::fromUtf8(window->trimmed())});
        ASSERT_TRUE(waitUntil([&] { return field.canReadLine(); }, 15000)) << "the field never got the focus";
    }

    AtspiAccessibility accessibility([] { return true; });
    // The session switches the bus on; a loaded machine may not have got there yet.
    ASSERT_TRUE(accessibility.isProcessTrustedWithPrompt());
    std::optional<std::string> before;
    EXPECT_TRUE(waitUntil(
        [&] {
            before = Paster::characterBeforeCaret(accessibility);
            return before == ".";
        },
        10000))
        << before.value_or("nothing");
}

INSTANTIATE_TEST_SUITE_P(Toolkits, CaretContextTest,
                         ::testing::Values(Toolkit{"gtk3", "", {}, ""},
                                           Toolkit{"qt", VELMORA_QT_FIELD, {}, "velmora-qt-field"},
                                           Toolkit{"gtk4",
                                                   "/usr/bin/python3",
                                                   {VELMORA_TEST_SOURCE_DIR "/gtk4_field.py"},
                                                   "velmora-gtk4-field"}),
                         [](const auto& instance) { return std::string(instance.param.name); });

// A field that publishes its caret loses the keyboard to a program that publishes none (xterm):
// the caret context is not taken from the field any more, and comes back with the focus.
class CaretOfTheFocusedProgram : public CaretContextTest {};

TEST_P(CaretOfTheFocusedProgram, IsNotTakenFromAFieldOfAnotherProgram)
{
    const Toolkit& t = GetParam();
    const QString text = "xyz";
    std::unique_ptr<GtkField> gtk3;
    if (t.program.isEmpty()) {
        gtk3 = std::make_unique<GtkField>();
        ASSERT_TRUE(gtk3->waitReady());
        ASSERT_TRUE(gtk3->setText(text));
    } else {
        field.start(t.program, t.arguments + QStringList{text});
        ASSERT_TRUE(field.waitForStarted());
        ASSERT_TRUE(waitUntil([&] { return field.canReadLine(); }, 15000)) << "the field never got the focus";
    }
    AtspiAccessibility accessibility([] { return true; });
    X11FocusedApplication focused(nullptr);
    accessibility.setFocusedWindowProcess([&] { return focused.focusedProcessId(); });
    ASSERT_TRUE(accessibility.isProcessTrustedWithPrompt());
    std::optional<std::string> before;
    ASSERT_TRUE(waitUntil(
        [&] {
            before = Paster::characterBeforeCaret(accessibility);
            return before == "z";
        },
        10000))
        << before.value_or("nothing");

    QProcess xterm;
    xterm.start("xterm", {"-title", "velmora-xterm"});
    ASSERT_TRUE(xterm.waitForStarted());
    const auto window = runPumping(
        "xdotool", {"search", "--sync", "--onlyvisible", "--limit", "1", "--name", "velmora-xterm"}, 15000);
    ASSERT_TRUE(window && !window->trimmed().isEmpty());
    ASSERT_TRUE(runPumping("xdotool", {"windowfocus", "--sync", QString::fromUtf8(window->trimmed())}));
    // Whatever the field's toolkit tells of losing the focus has arrived by now.
    waitUntil([] { return false; }, 500);
    EXPECT_EQ(Paster::characterBeforeCaret(accessibility), std::nullopt)
        << "the caret context came from a program without the keyboard focus";

    xterm.kill();
    xterm.waitForFinished(2000);
    const QString title = t.title.isEmpty() ? QString("velmora-gtk-field") : t.title;
    ASSERT_TRUE(runPumping("xdotool", {"search", "--sync", "--onlyvisible", "--limit", "1", "--name", title,
                                       "windowfocus", "--sync"}));
    EXPECT_TRUE(waitUntil([&] { return Paster::characterBeforeCaret(accessibility) == "z"; }, 5000))
        << "the field's own caret did not count again once it had the focus back";
}

INSTANTIATE_TEST_SUITE_P(Toolkits, CaretOfTheFocusedProgram,
                         ::testing::Values(Toolkit{"gtk3", "", {}, ""},
                                           Toolkit{"qt", VELMORA_QT_FIELD, {}, "velmora-qt-field"}),
                         [](const auto& instance) { return std::string(instance.param.name); });

TEST(AccessibilitySwitch, TrustFollowsTheBusAndThePromptSwitchesItOn)
{
    ensureApplication();
    AtspiAccessibility accessibility([] { return true; });
    setBusEnabled(false);
    EXPECT_TRUE(waitUntil([&] { return !accessibility.isProcessTrusted(); }))
        << "waited for the switch-off to be announced";
    accessibility.isProcessTrustedWithPrompt();
    EXPECT_TRUE(waitUntil([&] { return accessibility.isProcessTrusted(); }))
        << "waited for the prompt's switch-on to be announced";
    EXPECT_TRUE(busSays());
    // Another program switching it off again is followed as well.
    setBusEnabled(false);
    EXPECT_TRUE(waitUntil([&] { return !accessibility.isProcessTrusted(); }))
        << "waited for the second switch-off to be announced";

    AtspiAccessibility withoutSyntheticInput([] { return false; });
    EXPECT_FALSE(withoutSyntheticInput.isProcessTrusted());
}

// The check runs every couple of seconds and with every menu: a bus launcher that does not
// answer must not make the application wait, nor make it forget that it is trusted.
TEST(AccessibilitySwitch, TheTrustCheckAsksNothingOfAStoppedBus)
{
    ensureApplication();
    AtspiAccessibility accessibility([] { return true; });
    setBusEnabled(true);
    ASSERT_TRUE(waitUntil([&] { return accessibility.isProcessTrusted(); }))
        << "waited for the switch-on to be announced";
    const pid_t launcher = busLauncher();
    ASSERT_GT(launcher, 0) << "no process owns org.a11y.Bus";
    ASSERT_EQ(::kill(launcher, SIGSTOP), 0);
    bool trusted = false;
    for (int i = 0; i < 3; ++i)
        trusted = accessibility.isProcessTrusted();
    ::kill(launcher, SIGCONT);
    EXPECT_TRUE(trusted);
}

} // namespace
