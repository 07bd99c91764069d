/*
 * Feeds simulated keyboard events to the hotkey monitor and compares the callbacks it makes with
 * an expected log. Events go either to another application, where global monitors see them, or to
 * this one, where local monitors do. The monitor turns modifier changes into alternating down and
 * up calls and reports other keys separately. Its held state lasts between events until a release,
 * a stop or a restart, so tests that loop over cases restart it and clear the log first. Two
 * further tests cover the parsing and titles of hotkey kinds.
 */
#include "desktop/HotkeyMonitor.h"
#include "desktop/HotkeyKind.h"
#include "platform/sim/SimKeyMonitor.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace velmora;
using sim::SimKeyMonitor;
using Log = std::vector<std::string>;

namespace {

namespace key = velmora::platform::key;
namespace modifier = velmora::platform::modifier;

// Left twins and the family bits a real keyboard sets along with them. A backend may also set a
// device bit of its own for a left key: it must count for nothing.
constexpr std::uint16_t kLeftOption = key::leftAlt, kLeftCommand = key::leftSuper,
                        kLeftControl = key::leftControl, kLetterA = 0, kEscape = key::escape;
// The family bit is set while either Option key is held; it cannot tell left from right. The
// device bits beside it tell the sides apart.
constexpr std::uint64_t kOptionAny = modifier::alt, kLeftOptionBit = 0x20;
constexpr std::uint64_t kCommandAny = modifier::super, kLeftCommandBit = 0x8;
constexpr std::uint64_t kControlAny = modifier::control, kLeftControlBit = 0x1;
constexpr std::uint16_t kRightOption = key::rightAlt;
constexpr std::uint64_t kRightOptionBit = modifier::rightAlt;

struct HotkeyFixture : ::testing::Test {
    std::shared_ptr<SimKeyMonitor> keys = std::make_shared<SimKeyMonitor>();
    std::shared_ptr<HotkeyMonitor> monitor = std::make_shared<HotkeyMonitor>(keys, HotkeyKind::rightAlt);
    // Callbacks append here in the order they arrive, so comparing the whole log checks order and
    // count together, including calls that should not happen.
    Log log;

    void SetUp() override
    {
        // The state is read inside the callback, so a plain "down" in an expected log also proves
        // that isDown was already true when onDown ran.
        monitor->onDown = [this] { log.push_back(monitor->isDown() ? "down" : "down(isDown false)"); };
        // The reverse holds for a release: isDown must already be false here, or the entry differs
        // from the plain "up" the tests expect.
        monitor->onUp = [this] { log.push_back(monitor->isDown() ? "up(isDown true)" : "up"); };
        monitor->onOtherKey = [this](std::uint16_t code) { log.push_back("key " + std::to_string(code)); };
        monitor->start();
    }

    // The bits are the full modifier state after the change, not the difference. A press and a
    // release carry the same key code and differ in these bits alone.
    void flags(std::uint16_t code, std::uint64_t bits)
    {
        keys->sendToOtherApplication(SimKeyMonitor::flagsChanged(code, bits));
    }
    // Adds the right key's family and device bits to whatever else is held, so callers pass just
    // the other modifiers.
    void pressRightOption(std::uint64_t alsoHeld = 0)
    {
        flags(kRightOption, alsoHeld | kOptionAny | kRightOptionBit);
    }
    // Passes what remains held and leaves out the right-hand bit, which is what makes this event a
    // release.
    void releaseRightOption(std::uint64_t stillHeld = 0) { flags(kRightOption, stillHeld); }
};

TEST(HotkeyKindTest, ParsesExactRawValuesOnly)
{
    // The raw strings do not follow the enumerator names: "rightOption" is rightAlt and
    // "rightCommand" is rightSuper. The row with a NUL gives its length explicitly; otherwise the
    // string would end at the NUL and become a valid "fn".
    const std::vector<std::pair<std::string, std::optional<HotkeyKind>>> cases{
        {"rightOption", HotkeyKind::rightAlt},
        {"fn", HotkeyKind::fn},
        {"rightCommand", HotkeyKind::rightSuper},
        {"rightControl", HotkeyKind::rightControl},
        {"RightOption", std::nullopt},
        {"Fn", std::nullopt},
        {"rightoption", std::nullopt},
        {"", std::nullopt},
        {" fn", std::nullopt},
        {"fn ", std::nullopt},
        {"rightOptionX", std::nullopt},
        {std::string("fn\0", 3), std::nullopt},
        {"Правый Option ⌥", std::nullopt},
    };
    for (const auto& [raw, expected] : cases) {
        EXPECT_EQ(parseHotkeyKind(raw), expected) << '"' << raw << '"';
        // Whatever the parser rejects must fall back to rightAlt, so the expected default is
        // derived from the same row.
        EXPECT_EQ(hotkeyKindOrDefault(raw), expected.value_or(HotkeyKind::rightAlt)) << '"' << raw << '"';
    }
}

TEST(HotkeyKindTest, EveryKindRoundTripsAndTakesItsTitleFromThePlatformWording)
{
    platform::Wording wording;
    // Titles are matched by position, so this list and the defaults below must follow the order of
    // kAllHotkeyKinds.
    wording.hotkeyTitles = {"Right Alt", "Fn", "Right Super", "Right Ctrl"};
    const std::vector<std::string> defaults{"Правый Alt", "Fn", "Правый Super", "Правый Ctrl"};
    for (std::size_t i = 0; i < kAllHotkeyKinds.size(); ++i) {
        const HotkeyKind kind = kAllHotkeyKinds[i];
        EXPECT_EQ(parseHotkeyKind(rawValue(kind)), kind);
        EXPECT_EQ(title(kind, platform::Wording{}), defaults[i]);
        EXPECT_EQ(title(kind, wording), wording.hotkeyTitles[i]);
    }
}

TEST_F(HotkeyFixture, InstallsFourMonitorsInOrderAndRestartReplacesThem)
{
    using Scope = SimKeyMonitor::Scope;
    // A fatal assertion leaves just this lambda, which keeps the indexing below it in range; the
    // test itself carries on after the call.
    const auto expectFour = [&](const std::vector<SimKeyMonitor::Installed>& got) {
        ASSERT_EQ(got.size(), 4u);
        EXPECT_EQ(got[0].scope, Scope::global);
        EXPECT_EQ(got[0].mask, 4096u);
        EXPECT_EQ(got[1].scope, Scope::local);
        EXPECT_EQ(got[1].mask, 4096u);
        EXPECT_EQ(got[2].scope, Scope::global);
        EXPECT_EQ(got[2].mask, 1024u);
        EXPECT_EQ(got[3].scope, Scope::local);
        EXPECT_EQ(got[3].mask, 1024u);
    };
    expectFour(keys->installed());
    // Two starts without a stop between them: finding four monitors rather than twelve shows that
    // a start removes the previous set.
    monitor->start();
    monitor->start();
    expectFour(keys->installed());
    EXPECT_EQ(monitor->monitors().size(), 4u);
    monitor->stop();
    EXPECT_EQ(keys->installedCount(), 0u);
    EXPECT_TRUE(monitor->monitors().empty());
    // Neither a second stop nor the destructor after it may remove a monitor again; the simulator
    // counts removals of monitors it does not know.
    monitor->stop();
    monitor.reset();
    EXPECT_EQ(keys->unknownRemovals(), 0);
}

// One row per hotkey kind, pairing the watched key with a key that is easily mistaken for it.
struct KindCase {
    HotkeyKind kind;
    std::uint16_t code;
    std::uint64_t downFlags;     // flags while the watched key is held
    std::uint16_t twinCode;      // the left twin, or another key carrying the same family of bits
    std::uint64_t twinDownFlags; // flags while only the twin is held
};

TEST_F(HotkeyFixture, EachKindReactsToItsOwnKeyAndNeverToItsLeftTwin)
{
    // Fn has no left twin, so its row uses right Option with the fn flag set: the flag on another
    // key's event must not count as a press.
    const std::vector<KindCase> cases{
        {HotkeyKind::rightAlt, key::rightAlt, kOptionAny | kRightOptionBit, kLeftOption,
         kOptionAny | kLeftOptionBit},
        {HotkeyKind::rightSuper, key::rightSuper, kCommandAny | modifier::rightSuper, kLeftCommand,
         kCommandAny | kLeftCommandBit},
        {HotkeyKind::rightControl, key::rightControl, kControlAny | modifier::rightControl, kLeftControl,
         kControlAny | kLeftControlBit},
        {HotkeyKind::fn, key::fn, modifier::fn, kRightOption, kOptionAny | kRightOptionBit | modifier::fn},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.kind)));
        monitor->kind = c.kind;
        // Restarting after the change of kind also drops any held state from the previous row.
        monitor->start();
        log.clear();
        // The twin is pressed and released while the hotkey is up. The log must stay empty, so
        // this modifier is not reported as another key either.
        flags(c.twinCode, c.twinDownFlags);
        flags(c.twinCode, 0);
        EXPECT_TRUE(log.empty());
        flags(c.code, c.downFlags);
        EXPECT_TRUE(monitor->isDown());
        flags(c.code, 0);
        EXPECT_EQ(log, (Log{"down", "up"}));
    }
}

TEST_F(HotkeyFixture, TheDeviceBitAloneDecidesTheReleaseWhileTheLeftTwinIsHeld)
{
    const std::uint64_t leftHeld = kOptionAny | kLeftOptionBit;
    pressRightOption();
    // Left Option goes down while the hotkey is held, so it is reported as another key; this is
    // the "key 58" in the log.
    flags(kLeftOption, leftHeld | kRightOptionBit);
    // The general Option bit stays set because the left key is still held: only the right-hand bit counts.
    releaseRightOption(leftHeld);
    // By now the hotkey is up, so the left key's release adds nothing.
    flags(kLeftOption, 0);
    EXPECT_EQ(log, (Log{"down", "key 58", "up"}));
}

// Layout switches (Alt+Shift, Ctrl+Shift) and shortcuts press the hotkey together with another
// modifier: the other modifier counts like a typed key while the hotkey is held, and a hotkey
// pressed while another modifier is held is no press at all.
TEST_F(HotkeyFixture, OtherModifiersMakeTheHotkeyPartOfAChord)
{
    constexpr std::uint16_t kLeftShift = 56, kRightShift = 60, kCapsLock = 57;
    constexpr std::uint64_t kShiftAny = modifier::shift, kCapsAny = modifier::capsLock;
    struct Case {
        const char* name;
        std::function<void()> keys;
        Log expected;
    };
    // Each row ends with its keys released, and the expected log shows whether the hotkey press
    // counted. An empty log means the press was ignored together with its release.
    const std::vector<Case> cases{
        {"shift pressed while held",
         [&] {
             pressRightOption();
             flags(kLeftShift, kOptionAny | kRightOptionBit | kShiftAny);
             // Shift's release changes the flags too, but it adds no second "key 56".
             flags(kLeftShift, kOptionAny | kRightOptionBit);
             releaseRightOption();
         },
         {"down", "key 56", "up"}},
        {"shift held first",
         [&] {
             flags(kRightShift, kShiftAny);
             pressRightOption(kShiftAny);
             releaseRightOption(kShiftAny);
             flags(kRightShift, 0);
         },
         {}},
        {"left option held first",
         [&] {
             flags(kLeftOption, kOptionAny | kLeftOptionBit);
             // The helper adds the family bit itself, so the press carries both device bits, as
             // when the two Option keys are down.
             pressRightOption(kLeftOptionBit);
             releaseRightOption(kOptionAny | kLeftOptionBit);
             flags(kLeftOption, 0);
         },
         {}},
        {"both shifts, one released before the press",
         [&] {
             flags(kLeftShift, kShiftAny);
             flags(kRightShift, kShiftAny);
             // This event equals the first one in code and bits, because right Shift keeps the
             // family bit set. It must be taken as a release: if left Shift were still thought
             // held after the next line, the hotkey press would be ignored.
             flags(kLeftShift, kShiftAny); // left up, right still held
             flags(kRightShift, 0);
             pressRightOption();
             releaseRightOption();
         },
         {"down", "up"}},
        {"caps lock is no modifier one holds",
         [&] {
             flags(kCapsLock, kCapsAny);
             pressRightOption(kCapsAny);
             // Caps Lock changes while the hotkey is held, yet no "key 57" may appear, unlike with
             // Shift.
             flags(kCapsLock, kOptionAny | kRightOptionBit);
             releaseRightOption();
         },
         {"down", "up"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        monitor->start();
        log.clear();
        c.keys();
        EXPECT_EQ(log, c.expected);
    }
}

TEST_F(HotkeyFixture, AKeyTheKeymapGivesAnotherRoleNeverPressesButAHeldOneStillComesUp)
{
    // The reason is set for the watched key's code, and the monitor passes it on unchanged as its
    // own.
    keys->setHotkeyUnavailable(kRightOption, "на этой раскладке это AltGr");
    EXPECT_EQ(monitor->unavailableReason(), "на этой раскладке это AltGr");
    pressRightOption();
    releaseRightOption();
    EXPECT_TRUE(log.empty());

    keys->setHotkeyUnavailable(kRightOption, "");
    pressRightOption();
    // The key loses its role in mid-press. Availability may block a new press but not this
    // release, or the owner would get a down with no up.
    keys->setHotkeyUnavailable(kRightOption, "на этой раскладке это AltGr"); // e.g. setxkbmap while held
    releaseRightOption();
    EXPECT_EQ(log, (Log{"down", "up"}));
}

TEST_F(HotkeyFixture, RepeatedAndUnpairedEdgesStillAlternateStartingWithDown)
{
    releaseRightOption(); // release without a press
    pressRightOption();
    pressRightOption(); // the same press reported twice
    releaseRightOption();
    releaseRightOption();
    pressRightOption();
    // Of the six edges, the first release, the second press and the second release in a row are
    // dropped, which leaves three entries.
    EXPECT_EQ(log, (Log{"down", "up", "down"}));
}

TEST_F(HotkeyFixture, StopOrRestartWhileHeldForgetsTheKeyWithoutCallingUp)
{
    pressRightOption();
    monitor->stop();
    EXPECT_FALSE(monitor->isDown());
    releaseRightOption(); // no monitors any more
    monitor->start();
    pressRightOption();
    // The restart forgets the held key, so the release that follows has no press to end and logs
    // nothing.
    monitor->start(); // restart, as after a trust change
    EXPECT_FALSE(monitor->isDown());
    releaseRightOption();
    pressRightOption();
    releaseRightOption();
    // The first two downs were cut short by the stop and the restart and so have no up; just the
    // last press runs its full course.
    EXPECT_EQ(log, (Log{"down", "down", "down", "up"}));
}

TEST_F(HotkeyFixture, CallbackThatRestartsTheMonitorSeesTheNewStateAndKeepsItWorking)
{
    int downs = 0;
    // Replaces the logging handler, so presses show in the counter while onUp still writes to the
    // log.
    monitor->onDown = [&] {
        ++downs;
        EXPECT_TRUE(monitor->isDown());
        // The restart replaces the monitors while one of their events is still being handled, so
        // the monitor must not restore the held state once the callback returns.
        monitor->start(); // e.g. the owner switching the hotkey from inside the press
    };
    pressRightOption();
    EXPECT_FALSE(monitor->isDown());
    releaseRightOption();
    EXPECT_EQ(log, Log{}); // the release after a restart fires nothing
    pressRightOption();
    EXPECT_EQ(downs, 2);
    EXPECT_EQ(keys->installedCount(), 4u);
}

TEST_F(HotkeyFixture, KeyDownsReachOnOtherKeyFromEitherScopeAutoRepeatIncluded)
{
    // Sent before the hotkey is pressed: typed keys are reported whether or not it is held, unlike
    // other modifiers.
    keys->sendToOtherApplication(SimKeyMonitor::keyDown(kLetterA));
    pressRightOption();
    keys->sendToOtherApplication(SimKeyMonitor::keyDown(1));
    keys->sendToOtherApplication(SimKeyMonitor::keyDown(1)); // auto-repeat
    // Goes through the local monitor, while the letters went through the global one; both end in
    // the same callback.
    keys->sendToThisApplication(SimKeyMonitor::keyDown(kEscape));
    EXPECT_EQ(log, (Log{"key 0", "down", "key 1", "key 1", "key 53"}));
}

TEST_F(HotkeyFixture, LocalMonitorsSeeOurOwnWindowsAndNeverSwallowTheEvent)
{
    const auto press = SimKeyMonitor::flagsChanged(kRightOption, kOptionAny | kRightOptionBit);
    const auto letter = SimKeyMonitor::keyDown(kLetterA, kCommandAny);
    // The simulator returns the event as it stands after the local monitors. An empty result would
    // mean that one of them swallowed it.
    auto delivered = keys->sendToThisApplication(press);
    ASSERT_TRUE(delivered);
    EXPECT_EQ(delivered->keyCode, kRightOption);
    EXPECT_EQ(delivered->modifierFlags, press.modifierFlags);
    delivered = keys->sendToThisApplication(letter);
    ASSERT_TRUE(delivered);
    EXPECT_EQ(delivered->modifierFlags, letter.modifierFlags);
    EXPECT_EQ(log, (Log{"down", "key 0"}));
}

TEST_F(HotkeyFixture, RefusedMonitorsAreSkippedAndTheOthersStillWork)
{
    keys->setRefusesInstalls(SimKeyMonitor::Scope::global, true);
    // SetUp has already installed four monitors, so the refusal takes effect only with this
    // restart, which gets the two local ones.
    monitor->start();
    EXPECT_EQ(keys->installedCount(), 2u);
    EXPECT_EQ(monitor->monitors().size(), 2u);
    keys->sendToThisApplication(SimKeyMonitor::flagsChanged(kRightOption, kOptionAny | kRightOptionBit));
    keys->sendToThisApplication(SimKeyMonitor::keyDown(kEscape));
    EXPECT_EQ(log, (Log{"down", "key 53"}));
    // Must remove just the two monitors that were really installed; trying to remove a refused one
    // would count as an unknown removal.
    monitor->stop();
    EXPECT_EQ(keys->unknownRemovals(), 0);
}

TEST_F(HotkeyFixture, KindChangedWithoutRestartIsReadAtTheNextEvent)
{
    // There is no restart here on purpose. Right Option is now an ordinary modifier and logs
    // nothing, so the single "down" comes from right Control.
    monitor->kind = HotkeyKind::rightControl;
    pressRightOption();
    releaseRightOption();
    flags(key::rightControl, kControlAny | modifier::rightControl);
    EXPECT_EQ(log, (Log{"down"}));
}

TEST_F(HotkeyFixture, MonitorGoneLeavesNoHandlerBehindAndEventsStillPassThrough)
{
    // Destroying the monitor must uninstall its handlers, since one left behind would run on a
    // dead object at the next event.
    monitor.reset();
    EXPECT_EQ(keys->installedCount(), 0u);
    pressRightOption();
    EXPECT_TRUE(keys->sendToThisApplication(SimKeyMonitor::keyDown(kEscape)).has_value());
    EXPECT_TRUE(log.empty());
}

} // namespace
