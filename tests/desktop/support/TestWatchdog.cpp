#include "TestWatchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include <sys/prctl.h>
#include <unistd.h>

namespace velmora::desktoptest {

namespace {

struct State {
    std::mutex mutex;
    std::string test;
    std::string waiting;
    std::chrono::steady_clock::time_point started;
    bool running = false;
};

State& state()
{
    static State* s = new State; // outlives every static destructor, as the thread does
    return *s;
}

class Listener : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo& info) override
    {
        std::lock_guard guard(state().mutex);
        state().test = std::string(info.test_suite_name()) + "." + info.name();
        state().waiting = "nothing yet";
        state().started = std::chrono::steady_clock::now();
        state().running = true;
    }
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        std::lock_guard guard(state().mutex);
        state().running = false;
    }
};

// Where every thread of this process stands, from a debugger attached for a moment: a hang
// that never reached a named wait still shows its place. Nothing when gdb is missing.
void printStacks()
{
    const std::string command = "command -v gdb >/dev/null && timeout 30 gdb -p " + std::to_string(getpid()) +
                                " -batch -nx -ex 'thread apply all bt 30' </dev/null 1>&2 2>/dev/null";
    std::fprintf(stderr, "watchdog: the stacks of every thread follow\n");
    std::fflush(stderr);
    [[maybe_unused]] const int status = std::system(command.c_str());
}

void watch()
{
    for (;;) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        std::lock_guard guard(state().mutex);
        if (!state().running || std::chrono::steady_clock::now() - state().started <
                                    std::chrono::seconds(TestWatchdog::kLimitSeconds))
            continue;
        std::fprintf(stderr,
                     "watchdog: %s has run for %d s; the last wait it began was for %s. Stopping it.\n",
                     state().test.c_str(), TestWatchdog::kLimitSeconds, state().waiting.c_str());
        std::fflush(stdout);
        std::fflush(stderr);
        printStacks();
        std::_Exit(3);
    }
}

} // namespace

void TestWatchdog::noteWait(const char* what)
{
    std::lock_guard guard(state().mutex);
    state().waiting = what;
}

bool TestWatchdog::install()
{
    // Lets the debugger started above attach to us where ptrace is limited to descendants.
    prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    ::testing::UnitTest::GetInstance()->listeners().Append(new Listener);
    std::thread(watch).detach();
    return true;
}

// Every desktop test binary links the kit; this installs the watchdog before main runs.
[[maybe_unused]] const bool installed = TestWatchdog::install();

} // namespace velmora::desktoptest
