// What the process makes of its arguments: informational options, setup links, slips.

#include "app/CommandLine.h"
#include "config/BuildConfig.h"
#include "support/TestName.h"

#include <gtest/gtest.h>

using namespace velmora;
using Action = CommandLine::Action;

namespace {

// One command line and all that parse() should make of it.
struct ArgumentsCase {
    // Also becomes the test's name through testName(), so it has to differ from case to case.
    const char* what;
    std::vector<std::string> arguments;
    Action action;
    // Checked whatever the action is: good links are still listed beside a help option or a broken
    // link.
    std::vector<std::string> links;
    // The first argument that is neither an option nor a link, empty unless the action is
    // usageError.
    std::string unknown;
};
// gtest finds this through the argument's namespace and uses it to show a failing case readably
// instead of as raw bytes.
void PrintTo(const ArgumentsCase& c, std::ostream* os)
{
    velmora::testing::printCase(c, os);
}

class CommandLineParse : public ::testing::TestWithParam<ArgumentsCase> {};

TEST_P(CommandLineParse, DecidesTheAction)
{
    const auto& c = GetParam();
    const auto line = CommandLine::parse(c.arguments);
    EXPECT_EQ(line.action, c.action);
    EXPECT_EQ(line.links, c.links);
    EXPECT_EQ(line.unknown, c.unknown);
}

// Arguments are read from left to right, and the first informational option or slip decides:
// "--help" before a broken link still helps, "-x" before "--help" is an error. A broken link does
// not end the reading, so the good links after it are still collected. Controls are judged by
// character, not by byte: c2 85 is the UTF-8 form of a C1 control, while the letters ю and ч end
// in the bytes 8e and 87 and must pass.
INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLineParse,
    ::testing::Values(
        ArgumentsCase{"nothing runs the application", {}, Action::run, {}, ""},
        ArgumentsCase{"a setup link runs it with the link",
                      {"velmora://setup?key=kv_x"},
                      Action::run,
                      {"velmora://setup?key=kv_x"},
                      ""},
        ArgumentsCase{"a link in capitals is a link", {"VELMORA:x"}, Action::run, {"VELMORA:x"}, ""},
        ArgumentsCase{"help", {"--help"}, Action::help, {}, ""},
        ArgumentsCase{"short help", {"-h"}, Action::help, {}, ""},
        ArgumentsCase{"version", {"--version"}, Action::version, {}, ""},
        ArgumentsCase{"short version", {"-V"}, Action::version, {}, ""},
        ArgumentsCase{
            "help beside a link still only helps", {"velmora:x", "--help"}, Action::help, {"velmora:x"}, ""},
        ArgumentsCase{
            "the first informational option wins", {"--version", "--help"}, Action::version, {}, ""},
        ArgumentsCase{"an unknown option", {"--bogus"}, Action::usageError, {}, "--bogus"},
        ArgumentsCase{"a slip before help is still a slip", {"-x", "--help"}, Action::usageError, {}, "-x"},
        ArgumentsCase{"a stray word is no link", {"setup"}, Action::usageError, {}, "setup"},
        ArgumentsCase{"a link with a line feed is broken, and handed nowhere",
                      {"velmora://setup?key=kv_x\ncontrol press"},
                      Action::brokenLink,
                      {},
                      ""},
        ArgumentsCase{"a broken link among good ones spoils the launch",
                      {"velmora:a", "velmora:b\r", "velmora:c"},
                      Action::brokenLink,
                      {"velmora:a", "velmora:c"},
                      ""},
        ArgumentsCase{"a tab, DEL or C1 control breaks a link too",
                      {"velmora:a\tb", "velmora:\x7f", "velmora:\xc2\x85"},
                      Action::brokenLink,
                      {},
                      ""},
        ArgumentsCase{
            "Cyrillic text in a link is no control", {"velmora:ключ"}, Action::run, {"velmora:ключ"}, ""},
        ArgumentsCase{
            "help before a broken link still only helps", {"--help", "velmora:\n"}, Action::help, {}, ""},
        ArgumentsCase{"another scheme is no link",
                      {"https://example.org"},
                      Action::usageError,
                      {},
                      "https://example.org"}),
    [](const auto& instance) { return velmora::testing::testName(instance.param.what); });

TEST(CommandLineTexts, UsageNamesEveryOptionAndVersionTheBuild)
{
    const auto usage = CommandLine::usage();
    // Only the long options and the link scheme are looked for, so the wording around them may
    // change freely.
    for (const char* option : {"--help", "--version", "velmora:"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    // The line brings its own line feed, so whoever prints it need not add one.
    EXPECT_EQ(CommandLine::versionLine(), std::string("velmora ") + build::kVersion + "\n");
}

} // namespace
