// Control commands from compositor key bindings drive the real controller exactly as the hotkey
// does: the command monitor wraps the simulated key monitor, so physical keys still count too.

#include "desktop/HotkeyMonitor.h"
#include "platform/linux/desktop/ControlCommand.h"
#include "platform/linux/desktop/ControlKeyMonitor.h"
#include "scenario/ControllerHarness.h"
#include "support/TestName.h"

using velmora::State;
using velmora::linux_backend::ControlCommand;
using velmora::linux_backend::controlCommandFromName;
using velmora::linux_backend::controlCommandFromOption;
using velmora::linux_backend::controlCommandName;
using velmora::linux_backend::ControlKeyMonitor;

namespace velmora::testing {
namespace {

class ControlCommands : public ControllerHarness {
protected:
    std::shared_ptr<ControlKeyMonitor> control;

    void launchControlled(AppConfig config)
    {
        grantEverything();
        ASSERT_FALSE(config.save(*sim.paths).has_value());
        control = std::make_shared<ControlKeyMonitor>(sim.keyMonitor, sim.mainQueue, sim.clock);
        auto platform = sim.platform();
        platform.keyMonitor = control;
        app = std::make_shared<AppDelegate>(platform);
        app->applicationDidFinishLaunching();
    }
    void launchControlled() { launchControlled(readyBatch()); }
    AppConfig readyBatch() const
    {
        auto config = readyConfig();
        config.mode = "batch";
        return config;
    }
    State::Kind state() const { return app->state().kind; }
    void perform(ControlCommand command, std::optional<double> age = std::nullopt)
    {
        control->perform(command, age);
    }
};

TEST_F(ControlCommands, PressAndReleaseDictateLikeTheHotkey)
{
    launchControlled();
    perform(ControlCommand::press);
    EXPECT_EQ(state(), State::Kind::holding);
    speak(0.8);
    advance(0.8);
    perform(ControlCommand::release);
    advance(0.2);
    EXPECT_EQ(state(), State::Kind::processing);
    answerBatch(recognised("привет мир"));
    EXPECT_EQ(state(), State::Kind::idle);
    EXPECT_EQ(pasteChords(), 1u);
}

// The command knows nothing of the configured key: every kind must follow it.
TEST_F(ControlCommands, FollowEveryHotkeyKind)
{
    for (const char* kind : {"rightOption", "fn", "rightCommand", "rightControl"}) {
        SCOPED_TRACE(kind);
        auto config = readyBatch();
        config.hotkey = kind;
        launchControlled(config);
        perform(ControlCommand::press);
        EXPECT_EQ(state(), State::Kind::holding);
        speak(0.5);
        advance(0.5);
        perform(ControlCommand::release);
        advance(0.2);
        EXPECT_EQ(state(), State::Kind::processing);
        answerBatch(recognised("текст"));
        app.reset();
    }
}

// On a Wayland session the keymap the key monitor reads is XWayland's, which follows whatever
// keyboard typed last; a binding's command must start the recording whatever that keymap says,
// while the key itself, seen by the monitor, still may not.
TEST_F(ControlCommands, ACommandStartsEvenWhereTheKeymapGivesTheKeyAnotherRole)
{
    sim.keyMonitor->setHotkeyUnavailable(61, "нет на этой раскладке");
    launchControlled();
    pressHotkey();
    EXPECT_EQ(state(), State::Kind::idle);
    releaseHotkey();
    perform(ControlCommand::press);
    EXPECT_EQ(state(), State::Kind::holding);
    speak(0.6);
    advance(0.6);
    perform(ControlCommand::release);
    advance(0.2);
    EXPECT_EQ(state(), State::Kind::processing);
}

// A key binding starts one process per command; on a busy machine one can reach us long after
// its key moved. Each command says when its process began, and the press and the release count
// from then: a quick tap delivered late stays a tap, and a late press does not shorten a hold.
TEST_F(ControlCommands, CommandsCountFromWhenTheirKeyMoved)
{
    struct Case {
        const char* name;
        std::optional<double> pressAge;
        double gap; ///< between the two deliveries
        std::optional<double> releaseAge;
        State::Kind after;
    };
    for (const Case& c : {
             Case{"TapWhoseReleaseCameLate", 0.0, 1.0, 0.9, State::Kind::toggled},
             Case{"TapBothLate", 1.2, 0.5, 1.6, State::Kind::toggled},
             Case{"HoldWhosePressCameLate", 0.5, 0.3, 0.0, State::Kind::processing},
             Case{"HoldOnTime", 0.0, 1.0, 0.0, State::Kind::processing},
             Case{"NoAgesAsBefore", std::nullopt, 1.0, std::nullopt, State::Kind::processing},
             // Older than the press: the release never goes back before it.
             Case{"ReleaseOlderThanThePress", 0.0, 0.6, 5.0, State::Kind::toggled},
         }) {
        SCOPED_TRACE(c.name);
        launchControlled();
        advance(10); // a clock well past every age
        perform(ControlCommand::press, c.pressAge);
        EXPECT_EQ(state(), State::Kind::holding);
        speak(1.0); // the microphone's buffers, whatever the gap of the clock
        advance(c.gap);
        perform(ControlCommand::release, c.releaseAge);
        advance(0.2);
        EXPECT_EQ(state(), c.after);
        app.reset();
    }
}

// A desktop shortcut brings the hotkey (the portal's): the status names the desktop's key, as the
// desktop reports it, unless the input devices bring the menu's key as well.
TEST_F(ControlCommands, TheDesktopsKeyIsNamedUnlessTheMenusKeyReachesToo)
{
    launchControlled();
    auto shortcut = std::make_shared<sim::SimKeyMonitor>();
    auto devicesReadable = std::make_shared<bool>(false);
    // Wired after the controller's start: the change handler still reaches the shortcut.
    control->setDesktopShortcut(shortcut, [devicesReadable] { return *devicesReadable; });
    shortcut->setDesktopKeyTitle("F9");
    EXPECT_EQ(menuText().find("(off) Готово: зажмите F9\n"), 0u) << menuText();

    *devicesReadable = true;
    shortcut->setDesktopKeyTitle("F9");
    EXPECT_EQ(menuText().find("(off) Готово: зажмите Правый Option ⌥\n"), 0u) << menuText();
}

// Where the input devices are readable they report the bound key and the letter typed with it
// long before the compositor's command arrives (it starts a process for it). Right Alt + F is a
// shortcut: the letter cancels as on X11, and the binding's late press, whose release never
// comes (a release binding fires only for a lone key), must not start a recording that stays on.
TEST_F(ControlCommands, TheDevicesEarlyKeyCancelStandsWhenTheBindingsPressComesLate)
{
    constexpr std::uint16_t kLetterF = 3;
    launchControlled();
    control->setInnerSeesBoundKeys(true);
    pressHotkey(); // the devices
    EXPECT_EQ(state(), State::Kind::holding);
    advance(0.05);
    typeKey(kLetterF);
    EXPECT_EQ(state(), State::Kind::idle);
    advance(0.05);
    releaseHotkey();
    advance(0.1);
    perform(ControlCommand::press); // the binding's, late
    advance(5);
    EXPECT_EQ(state(), State::Kind::idle) << "a recording started that no release would stop";

    // A later hold dictates as usual, the binding's commands echoing the devices' key.
    pressHotkey();
    perform(ControlCommand::press);
    EXPECT_EQ(state(), State::Kind::holding);
    speak(0.8);
    advance(0.8);
    releaseHotkey();
    perform(ControlCommand::release);
    advance(0.2);
    EXPECT_EQ(state(), State::Kind::processing);
    answerBatch(recognised("привет"));
    EXPECT_EQ(pasteChords(), 1u);
    // And commands alone, long after the devices last spoke, still work (another bound key).
    advance(2);
    perform(ControlCommand::toggle);
    EXPECT_EQ(state(), State::Kind::holding);
}

TEST_F(ControlCommands, QuickPressReleaseIsATapThatToggles)
{
    launchControlled();
    perform(ControlCommand::press);
    advance(0.1);
    perform(ControlCommand::release);
    EXPECT_EQ(state(), State::Kind::toggled);
    advance(1.0);
    perform(ControlCommand::press);
    EXPECT_EQ(state(), State::Kind::processing);
    perform(ControlCommand::release); // the release after the second press changes nothing
    EXPECT_EQ(state(), State::Kind::processing);
}

// The compositor starts one process per command: a quick tap's release may come in first.
TEST_F(ControlCommands, AReleaseThatOvertakesItsPressIsStillATap)
{
    launchControlled();
    perform(ControlCommand::release);
    advance(0.05);
    perform(ControlCommand::press);
    EXPECT_EQ(state(), State::Kind::toggled);
    advance(1.0);
    perform(ControlCommand::release); // the second tap, overtaken again
    advance(0.05);
    perform(ControlCommand::press);
    EXPECT_EQ(state(), State::Kind::processing);

    // A release long before a press is stale: that press is a hold.
    advance(2.0); // nothing was said: back to idle
    ASSERT_EQ(state(), State::Kind::idle);
    perform(ControlCommand::release);
    advance(1.0);
    perform(ControlCommand::press);
    EXPECT_EQ(state(), State::Kind::holding);
}

// Desktops whose shortcuts fire only on press run "--toggle": start, then stop — also when the
// user presses the shortcut twice in quick succession, and with tap-to-toggle off.
TEST_F(ControlCommands, ToggleStartsThenStopsWhateverTheGap)
{
    struct Case {
        const char* name;
        bool tapToToggle;
        double gap;
    };
    for (const Case& c : {Case{"QuickTapMode", true, 0.1}, Case{"SlowTapMode", true, 1.5},
                          Case{"QuickHoldOnly", false, 0.05}, Case{"SlowHoldOnly", false, 1.0}}) {
        SCOPED_TRACE(c.name);
        auto config = readyBatch();
        config.tapToToggle = c.tapToToggle;
        launchControlled(config);
        perform(ControlCommand::toggle);
        EXPECT_EQ(state(), State::Kind::holding);
        speak(1.0); // the microphone's buffers, whatever the gap of the clock
        advance(c.gap);
        perform(ControlCommand::toggle);
        advance(ControlKeyMonitor::kToggleMinimumHoldSeconds + 0.2); // and the recording's tail
        EXPECT_EQ(state(), State::Kind::processing);
        EXPECT_FALSE(control->held());
        // A third toggle while the first dictation is still out changes nothing, as a key
        // press would not; the one after it starts anew.
        answerBatch(recognised("текст"));
        perform(ControlCommand::toggle);
        EXPECT_EQ(state(), State::Kind::holding);
        app.reset();
    }
}

TEST_F(ControlCommands, CancelDiscardsAndTheNextToggleStartsAgain)
{
    launchControlled();
    perform(ControlCommand::toggle);
    speak(1.0);
    advance(1.0);
    perform(ControlCommand::cancel);
    EXPECT_EQ(state(), State::Kind::idle);
    EXPECT_EQ(hudText(), "Отменено");
    EXPECT_EQ(sim.httpClient->requests().size(), 0u);
    perform(ControlCommand::toggle);
    EXPECT_EQ(state(), State::Kind::holding);
}

TEST_F(ControlCommands, CancelEndsATapToggledRecording)
{
    launchControlled();
    perform(ControlCommand::press);
    advance(0.1);
    perform(ControlCommand::release);
    ASSERT_EQ(state(), State::Kind::toggled);
    perform(ControlCommand::cancel);
    EXPECT_EQ(state(), State::Kind::idle);
}

// The session's own monitor keeps working beside the commands: an early key cancels a hold
// started by a command, and the physical hotkey still dictates.
TEST_F(ControlCommands, PhysicalKeysStillCount)
{
    launchControlled();
    perform(ControlCommand::press);
    advance(0.1);
    typeKey(kLetterA);
    EXPECT_EQ(state(), State::Kind::idle);
    perform(ControlCommand::release);
    pressHotkey();
    EXPECT_EQ(state(), State::Kind::holding);
    advance(0.6);
    releaseHotkey();
    EXPECT_EQ(state(), State::Kind::processing);
}

// The controller restarts its monitor (menu choice, trust change): the inner monitors go with
// it, so no event is ever reported twice.
TEST_F(ControlCommands, RestartingTheMonitorLeavesNoStaleHandlers)
{
    launchControlled();
    const auto installed = sim.keyMonitor->installedCount();
    app->hotkey()->start();
    app->hotkey()->start();
    EXPECT_EQ(sim.keyMonitor->installedCount(), installed);
    perform(ControlCommand::press);
    EXPECT_EQ(state(), State::Kind::holding);
}

TEST(ControlCommandText, OptionsAndSocketNames)
{
    struct Case {
        const char* text;
        std::optional<ControlCommand> option;
        std::optional<ControlCommand> name;
    };
    const Case cases[] = {
        {"--press", ControlCommand::press, std::nullopt},
        {"--release", ControlCommand::release, std::nullopt},
        {"--toggle", ControlCommand::toggle, std::nullopt},
        {"--cancel", ControlCommand::cancel, std::nullopt},
        {"-press", std::nullopt, std::nullopt},
        {"--Press", std::nullopt, std::nullopt},
        {"--pressed", std::nullopt, std::nullopt},
        {"press", std::nullopt, ControlCommand::press},
        {"cancel", std::nullopt, ControlCommand::cancel},
        // The socket's frames carry the name alone: nothing around it is tolerated.
        {"cancel\r", std::nullopt, std::nullopt},
        {"control press", std::nullopt, std::nullopt},
        {"quit", std::nullopt, std::nullopt},
        {"velmora://setup?key=kv_x", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(controlCommandFromOption(c.text), c.option);
        EXPECT_EQ(controlCommandFromName(c.text), c.name);
    }
    for (auto command :
         {ControlCommand::press, ControlCommand::release, ControlCommand::toggle, ControlCommand::cancel})
        EXPECT_EQ(controlCommandFromName(controlCommandName(command)), command);
}

} // namespace
} // namespace velmora::testing
