#include "TestWatchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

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
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    ::testing::UnitTest::GetInstance()->listeners().Append(new Listener);
    std::thread(watch).detach();
    return true;
}

// Every desktop test binary links the kit; this installs the watchdog before main runs.
[[maybe_unused]] const bool installed = TestWatchdog::install();

} // namespace velmora::desktoptest
