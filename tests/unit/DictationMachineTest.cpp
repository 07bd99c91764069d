#include "app/DictationMachine.h"

#include <gtest/gtest.h>

using namespace velmora;
using Press = DictationMachine::Press;
using Release = DictationMachine::Release;

namespace {

// Clock time of the press: zero, so that the spans below are exact in floating point.
constexpr double kStart = 0;
constexpr platform::KeyCode kLetter = 0;

DictationMachine holdingSince(double now)
{
    DictationMachine machine;
    machine.started(machine.nextNumber(), now);
    return machine;
}

// A press starts from idle and stops a tap-started recording; while a hold runs or the text
// is on its way it does nothing.
TEST(DictationMachine, APressStartsFromIdleAndStopsATappedRecording)
{
    DictationMachine machine;
    EXPECT_EQ(machine.pressed(), Press::start);
    machine.started(machine.nextNumber(), kStart);
    EXPECT_TRUE(machine.is(State::Kind::holding));
    EXPECT_EQ(machine.pressed(), Press::ignore);
    ASSERT_EQ(machine.released(kStart + 0.1, true), Release::keepRecording);
    EXPECT_TRUE(machine.is(State::Kind::toggled));
    EXPECT_EQ(machine.pressed(), Press::stop);
    machine.stopped();
    EXPECT_EQ(machine.pressed(), Press::ignore);
    machine.becameIdle();
    EXPECT_EQ(machine.pressed(), Press::start);
}

// Released sooner than the tap span, with tap-to-toggle on, the recording goes on; otherwise
// the release stops it. The boundary itself is a hold.
TEST(DictationMachine, AReleaseWithinTheTapSpanKeepsRecordingOnlyWithTapToToggle)
{
    struct Case {
        const char* name;
        double heldFor;
        bool tapToToggle;
        Release release;
    };
    const Case cases[] = {
        {"a quick tap", 0.1, true, Release::keepRecording},
        {"just under the span", DictationMachine::kTapSeconds - 1e-6, true, Release::keepRecording},
        {"exactly the span", DictationMachine::kTapSeconds, true, Release::stop},
        {"a hold", 2.0, true, Release::stop},
        {"a quick tap with tap-to-toggle off", 0.1, false, Release::stop},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto machine = holdingSince(kStart);
        EXPECT_EQ(machine.released(kStart + c.heldFor, c.tapToToggle), c.release);
        EXPECT_EQ(machine.is(State::Kind::toggled), c.release == Release::keepRecording);
    }
    DictationMachine idle;
    EXPECT_EQ(idle.released(kStart, true), Release::ignore) << "a release without a press";
    auto toggled = holdingSince(kStart);
    toggled.released(kStart + 0.1, true);
    EXPECT_EQ(toggled.released(kStart + 0.2, true), Release::ignore) << "the tap's own second release";
}

// Escape throws any recording away; another key right after the press shows the hotkey was
// part of a shortcut; later keys and keys outside a recording are the user's typing.
TEST(DictationMachine, EscapeOrAShortcutCancelsTheRecording)
{
    auto holding = holdingSince(kStart);
    EXPECT_TRUE(holding.cancelsOn(platform::key::escape, kStart + 5));
    EXPECT_TRUE(holding.cancelsOn(kLetter, kStart + 0.1));
    EXPECT_FALSE(holding.cancelsOn(kLetter, kStart + DictationMachine::kTapSeconds));

    auto toggled = holdingSince(kStart);
    toggled.released(kStart + 0.1, true);
    EXPECT_TRUE(toggled.cancelsOn(platform::key::escape, kStart + 0.2));
    EXPECT_FALSE(toggled.cancelsOn(kLetter, kStart + 0.2)) << "typing while a tapped recording runs";

    DictationMachine idle;
    EXPECT_FALSE(idle.cancelsOn(platform::key::escape, kStart));
    auto processing = holdingSince(kStart);
    processing.stopped();
    EXPECT_FALSE(processing.cancelsOn(platform::key::escape, kStart + 0.1));
}

// Each dictation gets a new number; only the latest one's answers count.
TEST(DictationMachine, OnlyTheLatestDictationIsCurrent)
{
    DictationMachine machine;
    const auto first = machine.nextNumber();
    machine.started(first, kStart);
    EXPECT_EQ(machine.startedAt(), kStart);
    machine.stopped();
    machine.becameIdle();
    EXPECT_EQ(machine.nextNumber(), first + 1) << "the number is taken only when a recording starts";
    const auto second = machine.nextNumber();
    machine.started(second, kStart + 3);
    EXPECT_TRUE(machine.isLatest(second));
    EXPECT_FALSE(machine.isLatest(first));
    EXPECT_EQ(machine.latest(), second);
    EXPECT_EQ(machine.startedAt(), kStart + 3);
    EXPECT_EQ(machine.state().since, kStart + 3);
}

} // namespace
