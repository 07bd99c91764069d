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
    enum Op { lift, restore, press, release, take } op;
    std::vector<unsigned> keys; // lifted by `lift`; expected from `restore` and `take`
};

struct Case {
    const char* name;
    std::vector<Step> steps;
};

TEST(SyntheticKeyLedgerTest, KeysPressedAgainAfterTheUserLetGoAreHandedBackOnce)
{
    using S = Step;
    const Case cases[] = {
        {"held throughout, let go later: the server decides, as the user's release reached it",
         {{S::lift, {kShift}}, {S::restore, {}}, {S::release, {kShift}}, {S::take, {kShift}}}},
        {"let go during the chord, seen before the re-press",
         {{S::lift, {kShift}}, {S::release, {kShift}}, {S::restore, {kShift}}, {S::take, {}}}},
        {"let go during the chord and pressed again",
         {{S::lift, {kShift}},
          {S::release, {kShift}},
          {S::press, {kShift}},
          {S::restore, {}},
          {S::take, {}}}},
        {"let go after the re-press and pressed again before anything is released",
         {{S::lift, {kShift}},
          {S::restore, {}},
          {S::release, {kShift}},
          {S::press, {kShift}},
          {S::take, {}}}},
        {"another key let go", {{S::lift, {kShift}}, {S::restore, {}}, {S::release, {kA}}, {S::take, {}}}},
        {"nothing lifted", {{S::lift, {}}, {S::release, {kShift}}, {S::restore, {}}, {S::take, {}}}},
        {"handed back once",
         {{S::lift, {kShift}},
          {S::restore, {}},
          {S::release, {kShift}},
          {S::take, {kShift}},
          {S::release, {kShift}},
          {S::take, {}}}},
        {"lifted again by the next chord and let go during it",
         {{S::lift, {kShift}},
          {S::restore, {}},
          {S::lift, {kShift}},
          {S::release, {kShift}},
          {S::restore, {kShift}},
          {S::take, {}}}},
        {"two keys, one let go during the chord and one after",
         {{S::lift, {kShift, kRightAlt}},
          {S::release, {kRightAlt}},
          {S::restore, {kRightAlt}},
          {S::release, {kShift}},
          {S::take, {kShift}}}},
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
            case S::restore:
                EXPECT_EQ(ledger.chordRestored(), step.keys);
                break;
            case S::press:
            case S::release:
                for (unsigned key : step.keys)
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
    ledger.settle();
    EXPECT_EQ(released.size(), 1u) << "given once";

    // Without a releaser (the synthesizer is gone) the key is dropped, never handed over later.
    ledger.setReleaser(nullptr);
    ledger.chordLifted({kRightAlt});
    ledger.chordRestored();
    ledger.userKey(kRightAlt, false);
    ledger.settle();
    EXPECT_TRUE(ledger.takeLetGo().empty());
}

} // namespace
