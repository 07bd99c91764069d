#include "app/FailedRecordings.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {

FailedRecording recording(const std::string& pcm)
{
    FailedRecording r;
    r.pcm = pcm;
    return r;
}

} // namespace

TEST(FailedRecordings, KeepsTheNewestFirstAndForgetsTheOldestBeyondTheLimit)
{
    FailedRecordings kept;
    EXPECT_TRUE(kept.empty());
    EXPECT_EQ(kept.newest(), nullptr);

    std::vector<std::uint64_t> ids;
    for (int i = 0; i < int(FailedRecordings::kLimit) + 2; ++i)
        ids.push_back(kept.keep(recording("pcm" + std::to_string(i))));

    EXPECT_EQ(kept.size(), FailedRecordings::kLimit);
    ASSERT_NE(kept.newest(), nullptr);
    EXPECT_EQ(kept.newest()->pcm, "pcm" + std::to_string(FailedRecordings::kLimit + 1));
    // The two oldest are gone; the rest are still found by their ids.
    EXPECT_EQ(kept.find(ids[0]), nullptr);
    EXPECT_EQ(kept.find(ids[1]), nullptr);
    for (std::size_t i = 2; i < ids.size(); ++i) {
        ASSERT_NE(kept.find(ids[i]), nullptr) << i;
        EXPECT_EQ(kept.find(ids[i])->pcm, "pcm" + std::to_string(i));
    }
}

TEST(FailedRecordings, IdsStayUniqueAndDroppingOneLeavesTheOthers)
{
    FailedRecordings kept;
    const auto first = kept.keep(recording("a"));
    const auto second = kept.keep(recording("b"));
    const auto third = kept.keep(recording("c"));
    EXPECT_NE(first, second);
    EXPECT_NE(second, third);

    EXPECT_TRUE(kept.drop(second));
    EXPECT_FALSE(kept.drop(second)); // already gone
    EXPECT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept.newest()->pcm, "c");
    EXPECT_TRUE(kept.drop(third));
    EXPECT_EQ(kept.newest()->pcm, "a");

    // An id is never given out again, so a retry of a dropped recording cannot hit a newer one.
    const auto fourth = kept.keep(recording("d"));
    EXPECT_NE(fourth, second);
    EXPECT_NE(fourth, third);
    EXPECT_TRUE(kept.drop(first));
    EXPECT_TRUE(kept.drop(fourth));
    EXPECT_TRUE(kept.empty());
}
