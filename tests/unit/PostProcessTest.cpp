/*
 * Checks postProcess, which collapses and trims white space and then applies a map of
 * replacements, and the UTF-8 validator. Nearly all of it is one parameterised test fed by two
 * tables, one for white space and encoding and one for replacements. A new rule usually needs only
 * a new row. The remaining tests cover a large text and malformed byte sequences.
 */
#include "app/PostProcess.h"
#include "config/Utf8Text.h"
#include "support/TestName.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace velmora;

namespace {

struct Case {
    const char* name;
    std::string text;
    std::map<std::string, std::string> replacements;
    std::string expected;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// Case.
void PrintTo(const Case& c, std::ostream* os)
{
    velmora::testing::printCase(c, os);
}

class PostProcessTable : public ::testing::TestWithParam<Case> {};

TEST_P(PostProcessTable, GivesTheExpectedText)
{
    const auto& c = GetParam();
    EXPECT_EQ(postProcess(c.text, c.replacements), c.expected);
}

const std::string kTenKilobytes(10 * 1024, 'x');

// The row names become test names, so they must be unique within a suite and use only letters,
// digits and underscores. Literals such as "a\x01" "b" are split because a hex escape takes in
// every hex digit after it: "\x01b" would be the single character 0x1B.
INSTANTIATE_TEST_SUITE_P(
    Normalisation, PostProcessTable,
    ::testing::Values(Case{"LineBreaksAndOuterSpaces", "  привет\n\nмир  ", {}, "привет мир"},
                      Case{"TabsFormFeedsCarriageReturns", "a\t\f\r\nb", {}, "a b"},
                      Case{"UnicodeSeparatorsCollapse", "a\u00A0\u2003\u2028b", {}, "a b"},
                      // The engine's \s is the White_Space property: vertical tab and NEL collapse as well.
                      Case{"VerticalTabAndNextLine", "\v\u0085a\vb\u0085c\u0085", {}, "a b c"},
                      Case{"OnlyWhiteSpace", " \t\n ", {}, ""}, Case{"EmptyText", "", {}, ""},
                      Case{"ControlCharactersKept",
                           "a\x01"
                           "b",
                           {},
                           "a\x01"
                           "b"},
                      Case{"EmojiAndCombiningMarksKept", "👍🏽 e\u0301", {}, "👍🏽 e\u0301"},
                      Case{"InvalidUtf8BecomesReplacementCharacter",
                           "a\xFF"
                           "b",
                           {},
                           "a\uFFFDb"}),
    [](const auto& instance) { return std::string(instance.param.name); });

// Replacements run after white space is collapsed, which is why an inserted line break or trailing
// space survives. Find and replace texts are literal, and a match may not touch a letter or digit:
// in "xкот 1кот кот" only the last word changes. One entry does not search its own output, so "aa
// aa" with "aa" → "aa aa" gives four words and stops.
INSTANTIATE_TEST_SUITE_P(
    Replacements, PostProcessTable,
    ::testing::Values(
        Case{"WholeWordKeepsSpaceBefore", "конец тчк", {{"тчк", "."}}, "конец ."},
        Case{"CaseInsensitiveAndNotInsideAWord", "Кот и котёнок", {{"кот", "пёс"}}, "пёс и котёнок"},
        Case{"NotAfterALetterOrDigit", "xкот 1кот кот", {{"кот", "пёс"}}, "xкот 1кот пёс"},
        Case{"PunctuationIsABoundary", "(кот),кот.", {{"кот", "пёс"}}, "(пёс),пёс."},
        Case{"PhraseWithSpace", "новая строка тут", {{"новая строка", "\n"}}, "\n тут"},
        Case{"PatternCharactersAreLiteral", "x+y xxy", {{"x+y", "sum"}}, "sum xxy"},
        Case{"DotIsLiteral", "axb a.b", {{"a.b", "AB"}}, "axb AB"},
        Case{"QuoteTerminatorInsideFind", R"(a\Eb \E)", {{R"(\E)", "Q"}}, R"(a\Eb Q)"},
        Case{"BackslashAndBracketsInFind", R"(path [a\b] end)", {{R"([a\b])", "ok"}}, "path ok end"},
        Case{"DollarGroupInsertedLiterally", "one", {{"one", "$1"}}, "$1"},
        Case{"BackslashInsertedLiterally", "one", {{"one", R"(a\b\\)"}}, R"(a\b\\)"},
        Case{"EmptyFindIgnored", "abc", {{"", "X"}}, "abc"},
        Case{"ReplacementsNotTrimmed", "end тчк", {{"тчк", ". "}}, "end . "},
        Case{"MatchesDoNotOverlapOrRescan", "aa aa", {{"aa", "aa aa"}}, "aa aa aa aa"},
        // Applied in key order: "a" → "b" first, then "b" → "c" sees its result.
        Case{"AppliedInKeyOrder", "a", {{"b", "c"}, {"a", "b"}}, "c"},
        Case{"InvalidUtf8FindSkipped", "ab", {{"\xC3", "X"}, {"ab", "ok"}}, "ok"},
        Case{"InvalidUtf8ReplaceSkipped", "ab", {{"ab", "\xFF"}}, "ab"},
        Case{"HugeFind", "x " + kTenKilobytes, {{kTenKilobytes, "big"}}, "x big"},
        Case{"ControlCharacterInFind",
             "a\x01"
             "b c",
             {{"a\x01"
               "b",
               "ok"}},
             "ok c"},
        Case{"SpaceInFindIsLiteral", "a b ab", {{"a b", "X"}}, "X ab"},
        Case{"EmojiFind", "ok 👍 ok", {{"👍", "+"}}, "ok + ok"}),
    [](const auto& instance) { return std::string(instance.param.name); });

TEST(PostProcess, HandlesAMegabyteOfText)
{
    std::string text;
    // Each chunk ends in two spaces, so every joint needs collapsing and the end needs trimming;
    // that is why the result must finish with a full stop.
    while (text.size() < 1024 * 1024)
        text += "слово тчк  ";
    const std::string result = postProcess(text, {{"тчк", "."}});
    EXPECT_EQ(result.rfind("слово . слово . ", 0), 0u);
    EXPECT_EQ(result.back(), '.');
}

// The surrogate bytes would decode to U+D800, which UTF-8 does not allow. The overlong pair would
// decode to "/" (0x2F), which must be written as one byte.
TEST(Utf8Validation, RejectsMalformedSequences)
{
    EXPECT_TRUE(Utf8Text::isValid(""));
    EXPECT_TRUE(Utf8Text::isValid("привет 👍"));
    EXPECT_FALSE(Utf8Text::isValid("\xC3"));         // truncated
    EXPECT_FALSE(Utf8Text::isValid("\xED\xA0\x80")); // surrogate
    EXPECT_FALSE(Utf8Text::isValid("\xC0\xAF"));     // overlong
}

} // namespace
