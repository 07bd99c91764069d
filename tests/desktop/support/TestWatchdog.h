#pragma once

namespace velmora::desktoptest {

/// Guards every desktop test case against a silent hang. Installed once per test process (by
/// the test kit, before main): standard output becomes line-buffered, so that what a case
/// printed survives its end, and a case still running after kLimitSeconds is stopped with a
/// message naming it and the last thing it waited for (see `noteWait`), well before CTest's own
/// time-out would kill it without a word.
class TestWatchdog {
public:
    static constexpr int kLimitSeconds = 100;

    /// Remembers what the running case is waiting for; the watchdog names it when it fires.
    static void noteWait(const char* what);
    static bool install();
};

} // namespace velmora::desktoptest
