// How long ago a process began: read from /proc/<pid>/stat, whose name field may hold anything.
#include "platform/linux/desktop/ProcessAge.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using namespace velmora::linux_backend;

namespace {

// Fields 3 to 21 of a stat line, then the start time and what follows it.
const std::string kMiddle = "S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 ";

TEST(ProcessAge, TheStartTimeIsFieldTwentyTwoWhateverTheName)
{
    struct Case {
        std::string line;
        std::optional<unsigned long long> ticks;
    };
    for (const Case& c : {
             Case{"42 (velmora) " + kMiddle + "123456 789 0", 123456},
             Case{"42 (a b) c) (d) " + kMiddle + "77 1", 77},
             Case{"42 ()) " + kMiddle + "5", 5},
             Case{"42 (velmora) " + kMiddle, std::nullopt},
             Case{"42 (velmora) " + kMiddle + "12x 0", std::nullopt},
             Case{"42 velmora " + kMiddle + "1", std::nullopt},
             Case{"", std::nullopt},
         }) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(processStartTicks(c.line), c.ticks);
    }
}

// A child that waits 300 ms before asking is at least that old, and not much older.
TEST(ProcessAge, AProcessIsAsOldAsItHasRun)
{
    const auto now = processAgeSeconds();
    ASSERT_TRUE(now);
    EXPECT_GE(*now, 0.0);

    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipe[0]);
        ::usleep(300'000);
        const double age = processAgeSeconds().value_or(-1);
        (void)!::write(pipe[1], &age, sizeof age);
        ::_exit(0);
    }
    ::close(pipe[1]);
    double age = -2;
    const auto got = ::read(pipe[0], &age, sizeof age);
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof age));
    // The start time has a tick's resolution (10 ms).
    EXPECT_GE(age, 0.28);
    EXPECT_LT(age, 30.0);
}

} // namespace
