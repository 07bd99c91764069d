// Our own key events told from the user's, and the keys a paste chord pressed again after the
// user had let go of them: those must be released, and nothing else.
#include "platform/linux/desktop/SyntheticKeyLedger.h"

#include <gtest/gtest.h>

#include <vector>

using velmora::linux_backend::SyntheticKeyLedger;

namespace {

constexpr unsigned kShift = 50;
constexpr unsigned kRightAlt = 108;
constexpr unsigned kA = 38;

TEST(SyntheticKeyLedgerTest, ClaimsOnlyTheEventsWeExpect)
{
    SyntheticKeyLedger ledger;
    ledger.expect(kShift, false);
    ledger.expect(kShift, true);
    EXPECT_FALSE(ledger.consume(kRightAlt, false)) << "another key";
    EXPECT_TRUE(ledger.consume(kShift, true)) << "a later expectation of the same key";
    EXPECT_FALSE(ledger.consume(kShift, true)) << "claimed once";
    EXPECT_TRUE(ledger.consume(kShift, false));
    EXPECT_FALSE(ledger.consume(kShift, false));
}

struct Step {
    // lift, repress (expected by the ledger), restore: the chord; press, release: an event the
    // monitor reads, ours or the user's; take: what is to be released.
    enum Op { lift, repress, restore, press, release, take } op;
    std::vector<unsigned> keys; // expected from `restore` and `take`
};

struct Case {
    const char* name;
    std::vector<Step> steps;
};

TEST(SyntheticKeyLedgerTest, KeysPressedAgainAfterTheUserLetGoAreHandedBackOnce)
{
    using S = Step;
    const std::vector<unsigned> shift{kShift};
    const Case cases[] = {
        {"held throughout, let go after our re-press: the server has it up already",
         {{S::lift, shift},
          {S::repress, shift},
          {S::restore, {}},
          {S::press, shift},
          {S::release, shift},
          {S::take, {}}}},
        {"let go during the chord, read after the chord",
         {{S::lift, shift},
          {S::repress, shift},
          {S::restore, {}},
          {S::release, shift},
          {S::take, shift},
          {S::press, shift}}},
        {"let go during the chord, read before the re-press",
         {{S::lift, shift}, {S::release, shift}, {S::repress, shift}, {S::restore, shift}, {S::take, {}}}},
        {"let go during the chord and pressed again",
         {{S::lift, shift},
          {S::release, shift},
          {S::press, shift},
          {S::repress, shift},
          {S::restore, {}},
          {S::take, {}}}},
        // The user's new press is taken for our re-press, and ours then for theirs: the count holds.
        {"let go during the chord, pressed again before anything is released",
         {{S::lift, shift},
          {S::repress, shift},
          {S::restore, {}},
          {S::release, shift},
          {S::press, shift},
          {S::press, shift},
          {S::take, {}}}},
        {"another key let go",
         {{S::lift, shift}, {S::repress, shift}, {S::restore, {}}, {S::release, {kA}}, {S::take, {}}}},
        {"nothing lifted", {{S::lift, {}}, {S::release, shift}, {S::restore, {}}, {S::take, {}}}},
        {"handed back once",
         {{S::lift, shift},
          {S::repress, shift},
          {S::restore, {}},
          {S::release, shift},
          {S::take, shift},
          {S::release, shift},
          {S::take, {}}}},
        {"lifted again by the next chord and let go during it",
         {{S::lift, shift},
          {S::repress, shift},
          {S::restore, {}},
          {S::press, shift},
          {S::lift, shift},
          {S::release, shift},
          {S::repress, shift},
          {S::restore, shift},
          {S::take, {}}}},
        {"two keys, one let go before the re-press is read and one after",
         {{S::lift, {kShift, kRightAlt}},
          {S::release, {kRightAlt}},
          {S::repress, {kShift, kRightAlt}},
          {S::restore, {kRightAlt}},
          {S::release, shift},
          {S::take, shift}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SyntheticKeyLedger ledger;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(i);
            const Step& step = c.steps[i];
            switch (step.op) {
            case S::lift:
                ledger.chordLifted(step.keys);
                break;
            case S::repress:
                for (unsigned key : step.keys)
                    ledger.expect(key, true);
                break;
            case S::restore:
                EXPECT_EQ(ledger.chordRestored(), step.keys);
                break;
            case S::press:
            case S::release:
                // As the monitor reads an event: ours when expected, else the user's.
                for (unsigned key : step.keys)
                    if (!ledger.consume(key, step.op == S::press))
                        ledger.userKey(key, step.op == S::press);
                break;
            case S::take:
                EXPECT_EQ(ledger.takeLetGo(), step.keys);
                break;
            }
        }
    }
}

TEST(SyntheticKeyLedgerTest, SettleHandsLetGoKeysToTheReleaserWhoMayPostEvents)
{
    SyntheticKeyLedger ledger;
    ledger.chordLifted({kShift});
    ledger.expect(kShift, true);
    ledger.chordRestored();
    ledger.userKey(kShift, false);
    std::vector<unsigned> released;
    // The releaser posts a release and tells the ledger to expect it: that must not deadlock.
    ledger.setReleaser([&](unsigned key) {
        released.push_back(key);
        ledger.expect(key, false);
    });
    ledger.settle();
    EXPECT_EQ(released, std::vector<unsigned>{kShift});
    EXPECT_TRUE(ledger.consume(kShift, false));
    EXPECT_TRUE(ledger.consume(kShift, true));
    ledger.settle();
    EXPECT_EQ(released.size(), 1u) << "given once";

    // Without a releaser (the synthesizer is gone) the key is dropped, never handed over later.
    ledger.setReleaser(nullptr);
    ledger.chordLifted({kRightAlt});
    ledger.expect(kRightAlt, true);
    ledger.chordRestored();
    ledger.userKey(kRightAlt, false);
    ledger.settle();
    EXPECT_TRUE(ledger.takeLetGo().empty());
}

} // namespace
