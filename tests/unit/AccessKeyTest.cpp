/*
 * Pins down how an access key's text is treated: trimming cuts white space off the ends, the form
 * check accepts or refuses what is left, and masking makes a key fit to show. The form check does
 * not trim, so callers have to trim first, as the parameterised test does. The table sits on the
 * edges of each rule: at least 20 characters after the prefix, at most 1024 in all, and a small
 * ASCII alphabet.
 */
#include "app/AccessKey.h"
#include "config/BuildConfig.h"

#include "support/TestName.h"

#include <gtest/gtest.h>

#include <string>

using namespace velmora;

namespace {

const std::string kPrefix = build::kKeyPrefix;

// Repeats eleven allowed characters to the wanted length, so a refused case fails for its length
// or for what was added to it.
std::string body(std::size_t length)
{
    static const std::string alphabet = "abcXYZ019_-";
    std::string out;
    for (std::size_t i = 0; i < length; ++i)
        out += alphabet[i % alphabet.size()];
    return out;
}

struct KeyCase {
    const char* what;
    std::string typed;
    bool wellFormed;
};
void PrintTo(const KeyCase& c, std::ostream* os)
{
    velmora::testing::printCase(c, os);
}

class AccessKeyForm : public ::testing::TestWithParam<KeyCase> {};

TEST_P(AccessKeyForm, AfterTrimming)
{
    const auto& c = GetParam();
    EXPECT_EQ(AccessKey::isWellFormed(AccessKey::trim(c.typed)), c.wellFormed) << c.what;
}

// The prefix is three characters long: 3 + 1021 gives the longest accepted key, 1024, and 3 + 1022
// is one too many. Outer white space is not counted, since it is trimmed first.
INSTANTIATE_TEST_SUITE_P(
    Keys, AccessKeyForm,
    ::testing::Values(
        KeyCase{"19 characters", kPrefix + body(19), false},
        KeyCase{"20 characters", kPrefix + body(20), true}, KeyCase{"long key", kPrefix + body(200), true},
        KeyCase{"1024 characters in all", kPrefix + body(1021), true},
        KeyCase{"1025 characters in all", kPrefix + body(1022), false},
        KeyCase{"a page of text", kPrefix + body(120000), false},
        KeyCase{"1024 after trimming", "  " + kPrefix + body(1021) + "\n", true},
        KeyCase{"dot", kPrefix + body(10) + "." + body(10), false},
        KeyCase{"plus", kPrefix + body(20) + "+", false},
        KeyCase{"inner space", kPrefix + body(10) + " " + body(10), false},
        KeyCase{"Latin letter with accent", kPrefix + body(20) + "é", false},
        KeyCase{"Cyrillic letter", kPrefix + "ж" + body(20), false},
        KeyCase{"fullwidth digit", kPrefix + body(20) + "１", false},
        KeyCase{"NUL", kPrefix + body(20) + std::string(1, '\0'), false},
        KeyCase{"prefix in capitals", "KV_" + body(20), false}, KeyCase{"no prefix", body(23), false},
        KeyCase{"prefix only", kPrefix, false}, KeyCase{"empty", "", false},
        KeyCase{"trailing line break", kPrefix + body(20) + "\n", true},
        KeyCase{"CR LF and tabs around", "\t" + kPrefix + body(20) + "\r\n", true},
        KeyCase{"no-break and ideographic spaces", "\u00A0\u3000" + kPrefix + body(20) + "\u2028", true},
        KeyCase{"next line U+0085", kPrefix + body(20) + "\u0085", true},
        KeyCase{"zero-width space is not white space", kPrefix + body(20) + "\u200B", false}),
    [](const ::testing::TestParamInfo<KeyCase>& instance) {
        return velmora::testing::testName(instance.param.what);
    });

TEST(AccessKeyTrim, RemovesOnlyTheEnds)
{
    EXPECT_EQ(AccessKey::trim(" \u2003a b\u00A0c\n\u2029"), "a b\u00A0c");
    EXPECT_EQ(AccessKey::trim("\n\t \u3000"), "");
    EXPECT_EQ(AccessKey::trim(""), "");
    // Bytes that are not UTF-8 are not white space: they stay, and nothing is read past them.
    EXPECT_EQ(AccessKey::trim(" \xFF\xFE "), "\xFF\xFE");
    // These two bytes begin a three-byte character, as several Unicode spaces do, but the third is
    // missing. Just the plain space is cut off.
    EXPECT_EQ(AccessKey::trim("\xE2\x80 "), "\xE2\x80");
}

TEST(AccessKeyForm, IsNotTrimmedByTheCheckItself)
{
    EXPECT_FALSE(AccessKey::isWellFormed(kPrefix + body(20) + "\n"));
    EXPECT_FALSE(AccessKey::isWellFormed(" " + kPrefix + body(20)));
}

// Two keys shown for a choice must be told apart without being given away.
TEST(AccessKeyMask, ShowsTheFirstThreeAndLastFourCharactersOnly)
{
    struct Case {
        std::string key;
        std::string shown;
    };
    // Seven characters are shown, so twelve is the shortest key masked in part: it hides five,
    // while eleven would hide four and gives the bare ellipsis.
    const Case cases[] = {
        {kPrefix + "AAAAAAAAAAAAAAAAAAAAwxyz", kPrefix + "…wxyz"},
        {"abcdefghijkl", "abc…ijkl"},
        {"abcdefghijk", "…"}, // too short to hide most of it
        {"", "…"},
        {"kv_ключ-из-файла-руками", "…"}, // not ASCII: no half characters
        {"kv_with space inside1234", "…"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AccessKey::masked(c.key), c.shown) << c.key;
}

} // namespace
