/*
 * Checks how Paster puts dictated text on the pasteboard, sends the paste keystroke and later
 * brings the former contents back, and how it reads the character before the caret. Simulated
 * pasteboards, keys and accessibility stand in for the desktop. The restore is a delayed task on a
 * queue driven by a virtual clock, so nothing is restored until a test advances that clock. Tests
 * follow one order: fill the pasteboard as another application would, paste, advance the time,
 * then compare the contents.
 */
#include "desktop/Paster.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimKeySynth.h"
#include "platform/sim/SimMainQueue.h"
#include "platform/sim/SimPasteboard.h"
#include "platform/sim/VirtualClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace velmora;
using platform::PasteboardItem;
using Items = std::vector<PasteboardItem>;

namespace {

const std::string kPlain = sim::SimPasteboard::kPlainTextType;

// Gives each test its own clock, queue, pasteboard and key log. The pasteboard is a shared pointer
// because a pending restore has to share in owning it.
struct PasteFixture : ::testing::Test {
    std::shared_ptr<sim::VirtualClock> clock = std::make_shared<sim::VirtualClock>();
    sim::SimMainQueue main{clock};
    std::shared_ptr<sim::SimPasteboard> pasteboard = std::make_shared<sim::SimPasteboard>();
    sim::SimKeySynth keys;

    void paste(const std::string& text, bool restore)
    {
        // Leaves the chord to its default, which expectCommandVChord pins down as Control with V.
        Paster::paste(pasteboard, keys, main, text, restore);
    }
    // The form left behind without a restore: plain text with no secret mark, because here the
    // dictation is meant to stay.
    Items dictated(const std::string& text) { return {{{kPlain, text}}}; }
    /// The dictation while it waits for the restore: marked so clipboard-history programs skip it.
    Items transient(const std::string& text)
    {
        return {{{kPlain, text}, {platform::kSecretHintType, platform::kSecretHintValue}}};
    }
};

// Rich text beside plain text, an image with binary bytes, and an item that yielded no data.
const Items kRichClipboard{
    {{"text/html", "<b>жир</b>"}, {kPlain, "жир"}},
    {{"image/png", std::string("\x89PNG\0\r\n", 7)}},
    {},
};

// Expects one press and one release of V. A failed ASSERT leaves only this helper, so the calling
// test carries on with its remaining checks.
void expectCommandVChord(const std::vector<platform::SyntheticKeyEvent>& events)
{
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].keyCode, velmora::platform::key::v);
    EXPECT_TRUE(events[0].keyDown);
    EXPECT_EQ(events[1].keyCode, velmora::platform::key::v);
    EXPECT_FALSE(events[1].keyDown);
    // Exactly Control: a held Shift or Alt must not turn the paste into another command.
    for (const auto& event : events)
        EXPECT_EQ(event.flags, velmora::platform::modifier::control);
}

TEST_F(PasteFixture, WithoutRestoreTheDictatedTextStaysAndNoSnapshotIsTaken)
{
    pasteboard->copyFromOtherApplication(kRichClipboard);
    paste("Привет, мир", false);
    EXPECT_EQ(pasteboard->contents(), dictated("Привет, мир"));
    expectCommandVChord(keys.posted());
    // With no restore to prepare, the former contents must not be read at all.
    EXPECT_EQ(pasteboard->reads(), 0);
    clock->advance(10);
    EXPECT_EQ(pasteboard->contents(), dictated("Привет, мир"));
}

TEST_F(PasteFixture, RestoreBringsBackEveryItemAndTypeAfterSixTenthsOfASecond)
{
    pasteboard->copyFromOtherApplication(kRichClipboard);
    paste("текст", true);
    expectCommandVChord(keys.posted());
    // Stops 10 ms short of the 0.6 s delay, where the marked dictation must still be there; the
    // next step of 0.01 reaches it.
    clock->advance(0.59);
    EXPECT_EQ(pasteboard->contents(), transient("текст"));
    clock->advance(0.01);
    // The image value has a NUL byte in the middle and the last item has no types, so equality
    // also proves that binary data is not cut and empty items are not dropped.
    EXPECT_EQ(pasteboard->contents(), kRichClipboard);
    // Cleared first so the restored items are the only ones.
    const auto& writes = pasteboard->writes();
    // Guards the index below: with fewer than two writes, size() - 2 would wrap around to a huge
    // unsigned number.
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ(writes[writes.size() - 2].kind, sim::SimPasteboard::Write::Kind::clearContents);
    EXPECT_EQ(writes.back().kind, sim::SimPasteboard::Write::Kind::writeObjects);
}

// With nothing to put back, the restore still has to clear the pasteboard, or the dictation would
// stay on it. No write of an empty list may follow the clearing.
TEST_F(PasteFixture, AnEmptyPasteboardIsLeftEmptyRatherThanHoldingTheDictation)
{
    paste("секрет", true);
    clock->advance(0.6);
    EXPECT_TRUE(pasteboard->contents().empty());
    EXPECT_EQ(pasteboard->writes().back().kind, sim::SimPasteboard::Write::Kind::clearContents);
}

TEST_F(PasteFixture, ACopyByTheUserWithinTheWindowWinsOverTheRestore)
{
    pasteboard->copyFromOtherApplication(kRichClipboard);
    paste("текст", true);
    clock->advance(0.3);
    const Items userCopy{{{kPlain, "скопировано"}}};
    pasteboard->copyFromOtherApplication(userCopy);
    // Counting the writes shows that the cancelled restore does not touch the pasteboard at all,
    // not even to clear it first.
    const auto writesBefore = pasteboard->writes().size();
    clock->advance(1);
    EXPECT_EQ(pasteboard->contents(), userCopy);
    EXPECT_EQ(pasteboard->writes().size(), writesBefore);
}

// The second paste, at 0.4 s, takes its snapshot while the first dictation is still on the
// pasteboard. At 0.6 s the first restore sees a newer count and does nothing. At 1.0 s the second
// one puts back "первый" with its mark, not the rich contents from before both pastes.
TEST_F(PasteFixture, TwoPastesCloseTogetherRestoreWhatTheSecondOneFound)
{
    pasteboard->copyFromOtherApplication(kRichClipboard);
    paste("первый", true);
    clock->advance(0.4);
    paste("второй", true);
    clock->advance(0.2); // the first restore finds the count moved on
    EXPECT_EQ(pasteboard->contents(), transient("второй"));
    clock->advance(0.4);
    EXPECT_EQ(pasteboard->contents(), transient("первый"));
    EXPECT_EQ(keys.posted().size(), 4u);
}

// Writing the text and scheduling the restore must not depend on whether the keystrokes succeed.
// In both cases the dictation stays available until 0.6 s and the former contents then return.
TEST_F(PasteFixture, KeystrokesThatCannotBePostedOrArriveStillLeaveTheTextAndTheRestore)
{
    const std::vector<std::pair<std::string, std::function<void()>>> cases{
        {"events not created", [&] { keys.setFailing(true); }},
        {"dropped without trust", [&] { keys.setDeliveryGate([] { return false; }); }},
    };
    for (const auto& [name, script] : cases) {
        SCOPED_TRACE(name);
        // A new synthesizer drops the failure setting, the gate and the attempt count of the
        // previous case, so that exactly two attempts can be expected.
        keys = sim::SimKeySynth{};
        script();
        pasteboard->copyFromOtherApplication(kRichClipboard);
        paste("текст", true);
        EXPECT_EQ(keys.attempts(), 2); // the key-up is tried even when the key-down failed
        EXPECT_TRUE(keys.delivered().empty());
        EXPECT_EQ(pasteboard->contents(), transient("текст"));
        clock->advance(0.6);
        EXPECT_EQ(pasteboard->contents(), kRichClipboard);
    }
}

// The former contents carry the same mark that Paster gives its own text. The restore must treat
// it as part of what was there and bring it back with the password.
TEST_F(PasteFixture, ASecretComesBackWithItsMark)
{
    const Items secret{{{kPlain, "пароль"}, {platform::kSecretHintType, platform::kSecretHintValue}}};
    pasteboard->copyFromOtherApplication(secret);
    paste("текст", true);
    clock->advance(0.6);
    EXPECT_EQ(pasteboard->contents(), secret);
}

// paste() returns false only when something it had to read was cut short. Without a restore
// nothing is read, so even a cut clipboard gives true. A cut primary selection counts only with
// Shift+Insert, the one chord here that overwrites it.
TEST_F(PasteFixture, ReportsWhetherTheFormerContentsWereReadWhole)
{
    struct Case {
        const char* name;
        bool clipboardWhole;
        bool restore;
        PasteChord chord;
        bool primaryWhole;
        bool expected;
    };
    const Case cases[] = {
        {"read whole", true, true, PasteChord::ctrlV, true, true},
        {"clipboard cut short", false, true, PasteChord::ctrlV, true, false},
        {"nothing read without restore", false, false, PasteChord::ctrlV, true, true},
        {"primary cut short, pasted from it", true, true, PasteChord::shiftInsert, false, false},
        {"primary cut short, not pasted from it", true, true, PasteChord::ctrlV, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // New pasteboards for each case keep the contents and counts of one case from affecting
        // the next.
        pasteboard = std::make_shared<sim::SimPasteboard>();
        pasteboard->primary = std::make_shared<sim::SimPasteboard>();
        pasteboard->copyFromOtherApplication(kRichClipboard, c.clipboardWhole);
        pasteboard->primary->copyFromOtherApplication({{{kPlain, "выделено"}}}, c.primaryWhole);
        EXPECT_EQ(Paster::paste(pasteboard, keys, main, "текст", c.restore, c.chord), c.expected);
        // What did arrive still comes back.
        clock->advance(0.6);
        // Without a restore the dictation stays in place, so there are no former contents to look
        // for.
        if (c.restore) {
            EXPECT_EQ(pasteboard->contents(), kRichClipboard);
        }
    }
}

// Where the desktop tells when our text is fetched, a program too busy to paste within 0.6 s
// still gets the dictation rather than the former contents; one that never pastes gets the
// former contents back at the limit.
TEST_F(PasteFixture, RestoreWaitsForThePasteToFetchTheText)
{
    constexpr double check = Paster::kFetchCheckSeconds;
    struct Case {
        const char* name;
        PasteChord chord;
        std::optional<double> fetchAt; // when the focused program fetches the text
        double heldUntil;              // the text is still there a moment before this
        double restoredBy;
    };
    // Fetching at 0.1 s does not bring the restore forward: it still comes at 0.6 s. Fetching at
    // 1.52 s holds it back until then, with one check interval allowed for noticing. With no
    // fetch, the text is held right up to the limit.
    const Case cases[] = {
        {"fetched at once: the usual delay", PasteChord::ctrlV, 0.1, 0.6, 0.6},
        {"fetched late by a busy program", PasteChord::ctrlV, 1.52, 1.52, 1.52 + check},
        {"never fetched: the limit", PasteChord::ctrlV, std::nullopt, Paster::kRestoreLimitSeconds,
         Paster::kRestoreLimitSeconds},
        {"primary fetched late by a terminal", PasteChord::shiftInsert, 1.02, 1.02, 1.02 + check},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pasteboard = std::make_shared<sim::SimPasteboard>();
        // Turns on the reporting of fetches that this test is about. The primary selection needs
        // it too, since the terminal case fetches from there.
        pasteboard->tellsReads = true;
        pasteboard->primary = std::make_shared<sim::SimPasteboard>();
        pasteboard->primary->tellsReads = true;
        pasteboard->copyFromOtherApplication(kRichClipboard);
        // Shift+Insert makes the focused program read the primary selection, so the fetch has to
        // happen there for the restore to notice it.
        const auto fetching = c.chord == PasteChord::shiftInsert ? pasteboard->primary : pasteboard;
        Paster::paste(pasteboard, keys, main, "текст", true, c.chord);
        double now = 0;
        // Takes times counted from the paste and never goes back. For the fetch at 1.52 s, the
        // later request for 1.51 s leaves the clock alone, so the contents are checked right after
        // the fetch.
        const auto advanceTo = [&](double t) {
            if (t > now)
                clock->advance(t - now);
            now = std::max(now, t);
        };
        if (c.fetchAt) {
            advanceTo(*c.fetchAt);
            EXPECT_EQ(fetching->pasteIntoOtherApplication(), "текст")
                << "restored before the paste fetched it";
        }
        advanceTo(c.heldUntil - 0.01);
        // The clipboard is checked even when the fetch is from the primary selection: it must keep
        // the text just as long.
        EXPECT_EQ(pasteboard->contents(), transient("текст"));
        advanceTo(c.restoredBy + 0.001);
        EXPECT_EQ(pasteboard->contents(), kRichClipboard);
    }
}

TEST_F(PasteFixture, ThePendingRestoreKeepsThePasteboardUntilItHasRun)
{
    std::weak_ptr<sim::SimPasteboard> weak = pasteboard;
    paste("текст", true);
    // Drops the test's own reference, leaving the pending restore as the only owner. The pointer
    // expiring after 0.6 s shows that the finished task lets go of it.
    pasteboard.reset();
    EXPECT_FALSE(weak.expired());
    clock->advance(0.6);
    EXPECT_TRUE(weak.expired());
}

// A pasteboard whose snapshots arrive only when the test says, as a slow owner's would.
struct LatePasteboard : sim::SimPasteboard {
    std::vector<std::function<void(platform::PasteboardSnapshot)>> pending;
    void snapshotAsync(std::function<void(platform::PasteboardSnapshot)> done) override
    {
        pending.push_back(std::move(done));
    }
    // Answers the oldest request with the contents as they are now, not as they were when it was
    // made. There must be a pending request, since front() on an empty vector is undefined.
    void answer()
    {
        auto done = std::move(pending.front());
        // The callback is taken off the list before it runs, because it may ask for another
        // snapshot and so append to this same vector.
        pending.erase(pending.begin());
        done(snapshot());
    }
};

TEST_F(PasteFixture, ALateSnapshotHoldsThePasteBackAndACopyMeanwhileIsTheOneRestored)
{
    auto late = std::make_shared<LatePasteboard>();
    late->copyFromOtherApplication(kRichClipboard);
    // The paste finishes after pasteAfterSnapshot has returned, so the keys and the queue are
    // passed as shared pointers here.
    auto sharedKeys = std::make_shared<sim::SimKeySynth>();
    auto sharedMain = std::make_shared<sim::SimMainQueue>(clock);
    // Stays empty until the callback runs, which tells "not finished yet" from a reported false.
    std::optional<bool> whole;
    Paster::pasteAfterSnapshot(late, sharedKeys, sharedMain, "текст", true, PasteChord::ctrlV,
                               [&](bool formerWhole) { whole = formerWhole; });
    // Nothing is written or typed before the former contents are in.
    EXPECT_EQ(late->contents(), kRichClipboard);
    EXPECT_TRUE(sharedKeys->posted().empty());
    EXPECT_FALSE(whole);

    // The user copies something else while the first read is still under way: read again.
    const Items newer{{{kPlain, "новое"}}};
    late->copyFromOtherApplication(newer);
    late->answer();
    // One request pending after the answer means that the first snapshot was discarded and a
    // second asked for, as the pasteboard had changed in between.
    ASSERT_EQ(late->pending.size(), 1u);
    EXPECT_TRUE(sharedKeys->posted().empty());
    late->answer();

    EXPECT_EQ(whole, std::optional<bool>(true));
    EXPECT_EQ(late->contents(), transient("текст"));
    expectCommandVChord(sharedKeys->posted());
    clock->advance(0.6);
    // The restore brings back the copy made during the wait, not the rich contents present when
    // the paste was requested.
    EXPECT_EQ(late->contents(), newer);
}

struct CaretCase {
    std::string name;
    std::function<void(sim::SimAccessibility&)> script;
    std::optional<std::string> expected;
};

TEST(CharacterBeforeCaretTest, ReadsTheClusterBeforeTheSelectionStartOrNothing)
{
    // Builds a script that focuses an element with this text and selection. The inner lambda
    // copies its captures because it runs after this call has returned.
    const auto text = [](std::string t, long location, long length = 0) {
        return [=](sim::SimAccessibility& ax) {
            ax.setTrusted(true);
            ax.focusText(t, {location, length});
        };
    };
    // Forces the reply to the range request whatever the text holds, so that replies longer than
    // the one character asked for can be tested.
    const auto answer = [](std::string a) {
        return [=](sim::SimAccessibility& ax) {
            ax.setTrusted(true);
            ax.focusText("0123456789", {5, 0});
            ax.setStringForRangeAnswer(a);
        };
    };
    // Positions count characters: in "Привет" position 6 is the end and gives "т", whereas
    // counting bytes would land after "При" and give "и". When the reply holds several clusters,
    // the last one is returned whole, so a flag keeps both of its code points and an accent stays
    // with its letter.
    const std::vector<CaretCase> cases{
        {"caret after a letter", text("Hello world", 5), "o"},
        {"selection starting at 5", text("Hello world", 5, 6), "o"},
        {"caret after a space", text("Hello world", 6), " "},
        {"caret at the very start", text("Hello", 0), std::nullopt},
        {"selection from the start", text("Hello", 0, 3), std::nullopt},
        {"units are characters, not bytes", text("Привет", 6), "т"},
        {"emoji before the caret", text("ok👍", 3), "👍"},
        {"caret beyond the text", text("Hi", 9), std::nullopt},
        {"several clusters: the last", answer("ab🇫🇷"), "🇫🇷"},
        {"combining mark kept with its base", answer("xe\u0301"), "e\u0301"},
        {"empty answer", answer(""), std::nullopt},
        {"non-text element",
         [](sim::SimAccessibility& ax) {
             ax.setTrusted(true);
             ax.focusNonText();
         },
         std::nullopt},
        {"nothing focused", [](sim::SimAccessibility& ax) { ax.setTrusted(true); }, std::nullopt},
        {"untrusted",
         [](sim::SimAccessibility& ax) {
             ax.setTrusted(false);
             ax.focusText("Hello", {5, 0});
         },
         std::nullopt},
        {"string for range fails",
         [](sim::SimAccessibility& ax) {
             ax.setTrusted(true);
             ax.focusText("Hello", {5, 0});
             ax.setStringForRangeFails(true);
         },
         std::nullopt},
    };
    for (const auto& c : cases) {
        // A new object for each case, so trust, focus and forced replies do not carry over.
        sim::SimAccessibility ax;
        c.script(ax);
        EXPECT_EQ(Paster::characterBeforeCaret(ax), c.expected) << c.name;
    }
}

// With the selection starting at 5, the request must be for location 4 and length 1. The
// selection's own length of 4 plays no part, and the rest of the text is not asked for.
TEST(CharacterBeforeCaretTest, AsksForOneCharacterBeforeTheSelectionStart)
{
    sim::SimAccessibility ax;
    ax.setTrusted(true);
    ax.focusText("Hello world", {5, 4});
    Paster::characterBeforeCaret(ax);
    ASSERT_EQ(ax.requestedRanges().size(), 1u);
    EXPECT_EQ(ax.requestedRanges()[0].location, 4);
    EXPECT_EQ(ax.requestedRanges()[0].length, 1);
}

} // namespace
