#pragma once

#include <QTimer>

#include <chrono>

namespace velmora::linux_backend {

/// Measures how long the main loop is kept from turning: a precise timer ticks every
/// kIntervalMs, and how late each tick comes is the stall it saw. Once a second it prints the
/// longest stall of that second to stderr as
///   main-loop-probe t=<CLOCK_MONOTONIC seconds> longest_ms=<milliseconds>
/// so that a benchmark outside can pick the seconds it cares about. Built only into the
/// benchmark's own copy of the application (velmora-app-probe), never into velmora-app.
class MainLoopProbe {
public:
    static constexpr int kIntervalMs = 5;

    MainLoopProbe();
    MainLoopProbe(const MainLoopProbe&) = delete;
    MainLoopProbe& operator=(const MainLoopProbe&) = delete;

private:
    void tick();

    QTimer timer_;
    std::chrono::steady_clock::time_point last_;
    std::chrono::steady_clock::time_point reported_;
    double longestMs_ = 0;
};

} // namespace velmora::linux_backend
