// Keymaps that give a hotkey another role (AltGr, a layout switch) and layout switches pressed
// together with the hotkey: the menu says so, the setup window says what to choose instead, and
// the microphone never opens for such presses.

#include "ControllerHarness.h"

#include "desktop/HotkeyMonitor.h"
#include "onboarding/SetupWindowController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace velmora;
using namespace velmora::testing;

namespace {

namespace key = platform::key;
namespace modifier = platform::modifier;
constexpr std::uint16_t kRightOption = key::rightAlt, kRightCommand = key::rightSuper,
                        kRightControl = key::rightControl, kLeftShift = key::leftShift;
const std::string kAltGr = "на этой раскладке работает как AltGr";

class Keymap : public ControllerHarness {
protected:
    std::size_t microphoneStarts() const
    {
        const auto calls = sim.audioInput->calls();
        return std::size_t(std::count(calls.begin(), calls.end(), "start"));
    }
    const platform::MenuItem* hotkeyItem(const std::string& title) const
    {
        return sim.statusItem()->find({"Горячая клавиша", title});
    }
};

TEST_F(Keymap, AKeyWithAnotherRoleIsMarkedAndTheSetupWindowNamesAnotherKey)
{
    launchReady();
    sim.keyMonitor->setHotkeyUnavailable(kRightOption, kAltGr);

    // The keymap change alone redraws the menu and the setup model: no restart, no reload.
    ASSERT_NE(hotkeyItem("Правый Option ⌥ (" + kAltGr + ")"), nullptr);
    EXPECT_TRUE(hotkeyItem("Правый Option ⌥ (" + kAltGr + ")")->checked);
    ASSERT_NE(hotkeyItem("Правый Control ⌃"), nullptr);
    const std::string advice =
        "Правый Option ⌥ " + kAltGr + ": выберите «Правый Control ⌃» в меню «Горячая клавиша»";
    EXPECT_EQ(menuText().find("(off) " + advice + "\n"), 0u);
    EXPECT_EQ(app->setup()->model->hotkeyAdvice(), advice);

    // Right Control taken by the keymap as well: the next usable key is named.
    sim.keyMonitor->setHotkeyUnavailable(kRightControl, "на этой раскладке переключает язык");
    EXPECT_EQ(app->setup()->model->hotkeyAdvice(),
              "Правый Option ⌥ " + kAltGr + ": выберите «Правый Command ⌘» в меню «Горячая клавиша»");
    sim.keyMonitor->setHotkeyUnavailable(kRightCommand, "недоступна на этой клавиатуре");
    sim.keyMonitor->setHotkeyUnavailable(key::fn, "недоступна на этой клавиатуре");
    EXPECT_EQ(app->setup()->model->hotkeyAdvice(),
              "Правый Option ⌥ " + kAltGr + ": выберите другую клавишу в меню «Горячая клавиша»");

    // Choosing a usable key clears the advice; the layout coming back clears the mark.
    sim.keyMonitor->setHotkeyUnavailable(kRightControl, "");
    ASSERT_TRUE(sim.statusItem()->click({"Горячая клавиша", "Правый Control ⌃"}));
    app->setup()->refresh();
    EXPECT_EQ(app->setup()->model->hotkeyAdvice(), "");
    EXPECT_EQ(menuText().find("(off) Готово: зажмите Правый Control ⌃\n"), 0u);
    sim.keyMonitor->setHotkeyUnavailable(kRightOption, "");
    EXPECT_NE(hotkeyItem("Правый Option ⌥"), nullptr);
}

// Where the desktop decides the key (its own shortcut for "dictate"), every text that tells the
// user what to press names that key, and advice about the menu's key stops; the menu's key is
// named again once the desktop no longer decides.
TEST_F(Keymap, AKeyTheDesktopBindsIsTheKeyEveryTextNames)
{
    auto config = readyConfig();
    config.mode = "batch";
    config.tapToToggle = true;
    launchReady(config);
    sim.keyMonitor->setHotkeyUnavailable(kRightOption, kAltGr);
    ASSERT_NE(app->setup()->model->hotkeyAdvice(), "");

    // The change alone redraws the status and the setup model.
    sim.keyMonitor->setDesktopKeyTitle("F9");
    EXPECT_EQ(menuText().find("(off) Готово: зажмите F9\n"), 0u) << menuText();
    EXPECT_EQ(app->setup()->model->hotkeyTitle(), "F9");
    EXPECT_EQ(app->setup()->model->hotkeyAdvice(), "");
    sim.keyMonitor->setHotkeyUnavailable(kRightOption, "");

    // The desktop's presses come as the hotkey: hold, then a tap.
    pressHotkey();
    speak(0.6);
    advance(0.6);
    EXPECT_NE(menuText().find("Идёт запись: отпустите F9, чтобы закончить\n"), std::string::npos)
        << menuText();
    releaseHotkey();
    advance(0.2);
    answerBatch(recognised("раз"));
    pressHotkey();
    releaseHotkey();
    EXPECT_EQ(hudText(), "Слушаю. Нажмите F9 ещё раз, чтобы закончить");
    EXPECT_NE(menuText().find("Идёт запись: нажмите F9 ещё раз, чтобы закончить\n"), std::string::npos)
        << menuText();
    speak(0.6);
    advance(0.6);
    pressHotkey();
    releaseHotkey();

    sim.keyMonitor->setDesktopKeyTitle("");
    advance(0.2);
    answerBatch(recognised("два"));
    EXPECT_EQ(menuText().find("(off) Готово: зажмите Правый Option ⌥\n"), 0u) << menuText();
    EXPECT_EQ(app->setup()->model->hotkeyTitle(), "Правый Option ⌥");
}

// Each reason is said once, in a sentence that reads right: a key the layout lacks is named in
// the genitive, and a kind the keyboard cannot report carries its reason once, whether the
// keymap or the wording supplies it.
TEST_F(Keymap, ReasonsReadAsRussianAndAreSaidOnce)
{
    sim.wording.hotkeyTitles = {"Правый Alt", "Fn", "Правый Super", "Правый Ctrl"};
    sim.wording.hotkeyAvailable = {true, false, true, true};
    launchReady();
    sim.keyMonitor->setHotkeyUnavailable(kRightOption, "нет на этой раскладке");
    EXPECT_EQ(app->setup()->model->hotkeyAdvice(),
              "Правого Alt нет на этой раскладке: выберите «Правый Ctrl» в меню «Горячая клавиша»");

    const std::string once = "Fn (недоступна на этой клавиатуре)";
    ASSERT_NE(hotkeyItem(once), nullptr) << menuText();
    sim.keyMonitor->setHotkeyUnavailable(key::fn, "недоступна на этой клавиатуре");
    ASSERT_NE(hotkeyItem(once), nullptr) << menuText();
    EXPECT_FALSE(hotkeyItem(once)->enabled);
}

TEST_F(Keymap, PressesThatAreNotDictationNeverOpenTheMicrophone)
{
    struct Case {
        const char* name;
        std::function<void()> keys;
    };
    const std::vector<Case> cases{
        {"AltGr and a letter",
         [this] {
             sim.keyMonitor->setHotkeyUnavailable(kRightOption, kAltGr);
             pressHotkey();
             typeKey(12); // the key in the Q position: @ on a German keymap
             advance(0.1);
             releaseHotkey();
         }},
        {"AltGr held long",
         [this] {
             sim.keyMonitor->setHotkeyUnavailable(kRightOption, kAltGr);
             pressHotkey();
             advance(2);
             releaseHotkey();
         }},
        {"Shift then the hotkey (a layout switch)",
         [this] {
             sim.keyMonitor->sendToOtherApplication(
                 sim::SimKeyMonitor::flagsChanged(kLeftShift, modifier::shift));
             sim.keyMonitor->sendToOtherApplication(sim::SimKeyMonitor::flagsChanged(
                 kRightOption, modifier::shift | modifier::alt | modifier::rightAlt));
             advance(0.1);
             sim.keyMonitor->sendToOtherApplication(
                 sim::SimKeyMonitor::flagsChanged(kRightOption, modifier::shift));
             sim.keyMonitor->sendToOtherApplication(sim::SimKeyMonitor::flagsChanged(kLeftShift, 0));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        launchReady();
        const auto starts = microphoneStarts();
        const auto sounds = sim.sound->played.size();
        const auto socketBefore = sim.webSockets->lastTask();
        c.keys();
        advance(1);
        EXPECT_EQ(microphoneStarts(), starts);
        EXPECT_EQ(sim.webSockets->lastTask(), socketBefore);
        EXPECT_EQ(sim.sound->played.size(), sounds);
        EXPECT_EQ(app->state().kind, State::Kind::idle);
        app.reset();
        sim.keyMonitor->setHotkeyUnavailable(kRightOption, "");
    }
}

TEST_F(Keymap, ALayoutSwitchPressedWithTheHotkeyNeverStartsATappedRecording)
{
    launchReady(); // tap-to-toggle is on by default
    pressHotkey();
    sim.keyMonitor->sendToOtherApplication(sim::SimKeyMonitor::flagsChanged(
        kLeftShift, modifier::shift | modifier::alt | modifier::rightAlt)); // Alt+Shift
    advance(0.1);
    releaseHotkey();
    sim.keyMonitor->sendToOtherApplication(sim::SimKeyMonitor::flagsChanged(kLeftShift, 0));
    advance(1);
    EXPECT_EQ(app->state().kind, State::Kind::idle);
    EXPECT_EQ(hudText(), "Отменено");
    EXPECT_FALSE(sim.audioInput->running());

    // A shift pressed late in a long hold is no layout switch: the dictation goes on.
    pressHotkey();
    advance(1);
    sim.keyMonitor->sendToOtherApplication(
        sim::SimKeyMonitor::flagsChanged(kLeftShift, modifier::shift | modifier::alt | modifier::rightAlt));
    EXPECT_EQ(app->state().kind, State::Kind::holding);
}

} // namespace
