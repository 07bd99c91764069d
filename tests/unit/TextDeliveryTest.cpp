#include "app/TextDelivery.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace velmora;

namespace {

// The rule on its own, including what the desktop can hand over but a field seldom shows:
// nothing known, an empty answer, bytes that are not UTF-8. (The rule met through a focused
// field, case by case: the delivery scenarios.)
TEST(TextDelivery, ALeadingSpaceGoesOnlyBetweenAWordAndAWord)
{
    struct Case {
        const char* name;
        std::optional<std::string> before;
        std::string text;
        bool space;
    };
    const Case cases[] = {
        {"a letter, then a letter", "я", "мир", true},
        {"a full stop, then a digit", ".", "5", true},
        {"nothing known about the field", std::nullopt, "мир", false},
        {"an empty field", "", "мир", false},
        {"a space already", " ", "мир", false},
        {"an opening guillemet", "«", "мир", false},
        {"a malformed byte before the caret", "\xff", "мир", false},
        {"a text that starts with punctuation", "я", ", да", false},
        {"an empty text", "я", "", false},
        {"a text that starts malformed", "я", "\xc3", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TextDelivery::needsLeadingSpace(c.before, c.text), c.space);
    }
}

// Newest first, trimmed of the spaces and tabs a leading space or the service may add (line
// breaks are the user's), at most fifteen.
TEST(TextDelivery, RecentPhrasesKeepTheNewestFifteenTrimmed)
{
    TextDelivery delivery;
    delivery.recordPhrase(" \tпервая\u00A0 ");
    delivery.recordPhrase("вторая\n");
    EXPECT_EQ(delivery.history(), (std::vector<std::string>{"вторая\n", "первая"}));
    for (int i = 3; i <= 17; ++i)
        delivery.recordPhrase("фраза " + std::to_string(i));
    ASSERT_EQ(delivery.history().size(), TextDelivery::kHistoryLimit);
    EXPECT_EQ(delivery.history().front(), "фраза 17");
    EXPECT_EQ(delivery.history().back(), "фраза 3");
}

} // namespace
