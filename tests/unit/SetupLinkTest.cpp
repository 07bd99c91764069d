/*
 * Checks how a setup link is turned into a verdict and a key. A table of links goes through
 * read(), which chains the scheme check, the key search, the trim and the form check, and stops at
 * the first step that fails. Each row states the verdict and the key it expects, so a change in
 * one step shows up as a changed verdict. The last tests call the parameter splitter and the
 * scheme parser directly, because the verdicts alone do not show how names and values are cut.
 */
#include "app/SetupLink.h"
#include "app/AccessKey.h"
#include "config/BuildConfig.h"

#include "support/TestName.h"

#include <gtest/gtest.h>

#include <string>

using namespace velmora;

namespace {

// The prefix comes from the build configuration, so the rows follow it when it changes. The 22
// characters after it include an underscore and a hyphen, so both must pass the form check.
const std::string kKey = std::string(build::kKeyPrefix) + "AbCdEfGhIj0123456789_-";
// Has the same form as kKey but different text, so a row with two good keys shows which one was
// taken.
const std::string kOther = std::string(build::kKeyPrefix) + "ZyXwVuTsRq9876543210-_";

/// What the controller does with a link, in the order it decides it.
enum class Verdict { ignored, noKey, notAKey, check };

// The key stays empty unless the verdict is check, and the table compares it in the other cases
// too.
struct Reading {
    Verdict verdict;
    std::string key; // the trimmed key sent for checking
};

// The order of the steps matters: each one relies on the earlier ones having passed, and an early
// return leaves the key empty.
Reading read(const std::string& url)
{
    // The scheme is judged before anything else, so an https link carrying a perfectly good key is
    // ignored and not reported as having a bad one.
    if (!SetupLink::isSetupLink(url))
        return {Verdict::ignored, {}};
    const auto lookup = SetupLink::findKey(url);
    if (lookup.outcome == SetupLink::KeyLookup::Outcome::missing)
        return {Verdict::noKey, {}};
    // Trimming comes before the form check. A value given as %20%09, the key, then %0D%0A decodes
    // to a key with blanks around it, and would fail the check if the two steps were swapped.
    auto key = AccessKey::trim(lookup.key);
    if (!AccessKey::isWellFormed(key))
        return {Verdict::notAKey, {}};
    return {Verdict::check, key};
}

// The label serves both as the failure message and as the source of the test's name. Rows that
// expect no key leave the last member out, and its default then matches the empty key in Reading.
struct LinkCase {
    const char* what;
    std::string url;
    Verdict verdict;
    std::string key = {};
};
// GoogleTest finds this overload through the argument's type, so it must stay in the same
// namespace as LinkCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const LinkCase& c, std::ostream* os)
{
    velmora::testing::printCase(c, os);
}

// 1 << 20 is 1,048,576 characters, enough to exercise the parser on very long input.
std::string megabyteOf(char c)
{
    return std::string(1 << 20, c);
}

class SetupLinkTable : public ::testing::TestWithParam<LinkCase> {};

TEST_P(SetupLinkTable, ReadsTheKeyOrNamesTheFault)
{
    const auto& c = GetParam();
    const auto reading = read(c.url);
    EXPECT_EQ(reading.verdict, c.verdict) << c.what;
    EXPECT_EQ(reading.key, c.key) << c.what;
}

// A bare name and an empty value differ: "k" without an equals sign ends the search with noKey,
// while "key=" has a value, which then fails the form check as notAKey. For "?a=%%#k=" plus a key,
// the query is dropped for its broken escape and the fragment still supplies the key. Rows with a
// raw NUL pass an explicit length, 13 for the scheme and 2 for the tail, because a plain literal
// would end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Links, SetupLinkTable,
    ::testing::Values(
        // Where the key stands
        LinkCase{"key in the query", "velmora://setup?key=" + kKey, Verdict::check, kKey},
        LinkCase{"k in the fragment", "velmora://setup#k=" + kKey, Verdict::check, kKey},
        LinkCase{"no host or path", "velmora:?k=" + kKey, Verdict::check, kKey},
        LinkCase{"query wins over fragment", "velmora://x?k=" + kKey + "#key=" + kOther, Verdict::check,
                 kKey},
        LinkCase{"fragment after unrelated query", "velmora://x?utm=mail#a=1&key=" + kKey, Verdict::check,
                 kKey},
        LinkCase{"empty pairs are skipped", "velmora://x?&&k=" + kKey + "&", Verdict::check, kKey},
        LinkCase{"percent-encoded name", "velmora://x?%6Bey=" + kKey, Verdict::check, kKey},
        LinkCase{"spaces and line breaks around the key", "velmora://x?key=%20%09" + kKey + "%0D%0A",
                 Verdict::check, kKey},
        LinkCase{"raw non-ASCII elsewhere in the link", "velmora://установка?имя=Иван&key=" + kKey,
                 Verdict::check, kKey},
        LinkCase{"1 MB of other parameters before the key",
                 "velmora://x?pad=" + megabyteOf('a') + "&key=" + kKey, Verdict::check, kKey},

        // Scheme
        LinkCase{"scheme in capitals", "VELMORA://setup?key=" + kKey, Verdict::check, kKey},
        LinkCase{"scheme in mixed case", "VeLmOrA:#k=" + kKey, Verdict::check, kKey},
        LinkCase{"other scheme", "https://velmora.example/setup?key=" + kKey, Verdict::ignored},
        LinkCase{"scheme with a suffix", "velmora2://setup?key=" + kKey, Verdict::ignored},
        LinkCase{"no scheme", "setup?key=" + kKey, Verdict::ignored},
        LinkCase{"no scheme, only a colon", ":?key=" + kKey, Verdict::ignored},
        LinkCase{"scheme starting with a digit", "1velmora:?key=" + kKey, Verdict::ignored},
        LinkCase{"empty link", "", Verdict::ignored},
        LinkCase{"NUL inside the scheme", std::string("velm\0ra:?key=", 13) + kKey, Verdict::ignored},

        // No usable key parameter
        LinkCase{"no parameters", "velmora://setup", Verdict::noKey},
        LinkCase{"bare scheme", "velmora:", Verdict::noKey},
        LinkCase{"empty query and fragment", "velmora://x?#", Verdict::noKey},
        LinkCase{"names are case-sensitive", "velmora://x?Key=" + kKey + "&K=" + kKey, Verdict::noKey},
        LinkCase{"similar names", "velmora://x?keys=" + kKey + "&kk=" + kKey, Verdict::noKey},
        LinkCase{"bare k ends the search", "velmora://x?a=1&k&key=" + kKey, Verdict::noKey},
        LinkCase{"bare key in the query hides the fragment", "velmora://x?key#k=" + kKey, Verdict::noKey},
        LinkCase{"fragment starting with a question mark", "velmora://x#?k=" + kKey, Verdict::noKey},
        LinkCase{"key after a question mark inside a fragment value", "velmora://x#a=1?k=" + kKey,
                 Verdict::noKey},

        // The first key parameter decides, even when a later one is good
        LinkCase{"repeated key", "velmora://x?key=" + kKey + "&key=" + kOther, Verdict::check, kKey},
        LinkCase{"k then key", "velmora://x?k=" + kOther + "&key=" + kKey, Verdict::check, kOther},
        LinkCase{"bad first key, good second", "velmora://x?key=oops&k=" + kKey, Verdict::notAKey},

        // A value that reaches the form check and fails it
        LinkCase{"empty value", "velmora://x?key=", Verdict::notAKey},
        LinkCase{"plus stays a plus", "velmora://x?key=" + kKey + "+", Verdict::notAKey},
        LinkCase{"encoded plus", "velmora://x?key=" + kKey + "%2B", Verdict::notAKey},
        LinkCase{"plus is not a space", "velmora://x?key=+" + kKey, Verdict::notAKey},
        LinkCase{"second equals sign belongs to the value", "velmora://x?key=" + kKey + "=",
                 Verdict::notAKey},
        LinkCase{"question mark inside the fragment value", "velmora://x#k=" + kKey + "?x=1",
                 Verdict::notAKey},
        LinkCase{"hash inside the fragment value", "velmora://x#k=" + kKey + "#x", Verdict::notAKey},
        LinkCase{"encoded NUL", "velmora://x?key=" + kKey + "%00", Verdict::notAKey},
        LinkCase{"raw NUL", "velmora://x?key=" + kKey + std::string("\0z", 2), Verdict::notAKey},
        LinkCase{"Cyrillic letters",
                 "velmora://x?key=" + std::string(build::kKeyPrefix) + "ключключключключключ",
                 Verdict::notAKey},
        LinkCase{"emoji", "velmora://x?key=" + kKey + "😀", Verdict::notAKey},
        LinkCase{"encoded emoji", "velmora://x?key=" + kKey + "%F0%9F%98%80", Verdict::notAKey},
        LinkCase{"1 MB value that is not a key", "velmora://x?key=" + megabyteOf('.'), Verdict::notAKey},

        // A part with a broken percent escape is unreadable as a whole, like a link that fails to
        // parse; the other part is still read.
        LinkCase{"bad escape in the query", "velmora://x?key=" + kKey + "%zz", Verdict::noKey},
        LinkCase{"truncated escape", "velmora://x?key=" + kKey + "%4", Verdict::noKey},
        LinkCase{"lone percent at the end", "velmora://x?key=" + kKey + "%", Verdict::noKey},
        LinkCase{"bad escape in another pair", "velmora://x?a=%G1&key=" + kKey, Verdict::noKey},
        LinkCase{"escape that is not UTF-8", "velmora://x?key=" + kKey + "%FF", Verdict::noKey},
        LinkCase{"bad query, key in the fragment", "velmora://x?a=%%#k=" + kKey, Verdict::check, kKey},
        LinkCase{"good query, bad fragment", "velmora://x?k=" + kKey + "#%", Verdict::check, kKey}),
    [](const ::testing::TestParamInfo<LinkCase>& instance) {
        // GoogleTest accepts only unique names made of letters, digits and underscores, so the
        // free-text label cannot be used as it stands. Two labels must not come out as the same
        // name.
        return velmora::testing::testName(instance.param.what);
    });

TEST(SetupLinkParameters, SplitLikeQueryItems)
{
    using P = SetupLink::Parameter;
    // Pairs are cut at "&" and then at the first "=", so "e=f=g" gives the value "f=g". "b" has no
    // value at all, while "c=" has an empty one. "%20" becomes a space, but "+" is kept.
    const auto parsed = SetupLink::parseParameters("a=1&b&c=&=d&e=f=g&h%20i=j+k");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed,
              (std::vector<P>{
                  {"a", "1"}, {"b", std::nullopt}, {"c", ""}, {"", "d"}, {"e", "f=g"}, {"h i", "j+k"}}));
    // An empty string parses successfully to an empty list. An empty optional would not compare
    // equal to it, so this differs from the failure below.
    EXPECT_EQ(SetupLink::parseParameters(""), std::vector<P>{});
    EXPECT_FALSE(SetupLink::parseParameters("a=%2"));
}

TEST(SetupLinkParameters, QueryThenFragmentInTheirOrder)
{
    using P = SetupLink::Parameter;
    // The names are deliberately out of alphabetical order, so sorting the result would fail here.
    // Query pairs come before fragment pairs.
    EXPECT_EQ(SetupLink::parameters("velmora://h/p?b=2&a=1#d=4&c"),
              (std::vector<P>{{"b", "2"}, {"a", "1"}, {"d", "4"}, {"c", std::nullopt}}));
    // A "?" after the "#" belongs to the fragment, never starts a query.
    EXPECT_EQ(SetupLink::parameters("velmora://h#f=1?q=2"), (std::vector<P>{{"f", "1?q=2"}}));
}

TEST(SetupLinkScheme, IsLowerCasedAndValidated)
{
    // Plus, dot, hyphen and digits are allowed after the first letter, and only the case of the
    // letters changes.
    EXPECT_EQ(SetupLink::scheme("VelMora+X.1-2://"), "velmora+x.1-2");
    EXPECT_EQ(SetupLink::scheme("no scheme here"), std::nullopt);
    // There is a colon here, unlike in the line above, but the space before it makes the scheme
    // invalid.
    EXPECT_EQ(SetupLink::scheme("a b:c"), std::nullopt);
}

} // namespace
