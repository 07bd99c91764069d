#pragma once

#include "platform/linux/qt/StallTracer.h"

#include <QTimer>

#include <chrono>
#include <memory>

namespace velmora::linux_backend {

/// Measures how long the main loop is kept from turning: a precise timer ticks every
/// kIntervalMs, and how late each tick comes is the stall it saw. Once a second it prints the
/// longest stall of that second to stderr, and the longest one less the time the thread spent
/// runnable but waiting for a CPU (what a loaded machine costs, whatever the application does;
/// the rest is its own work and its waits on other processes), as
///   main-loop-probe t=<CLOCK_MONOTONIC seconds> longest_ms=<milliseconds> own_ms=<milliseconds>
/// so that a benchmark outside can pick the seconds it cares about. Built only into the
/// benchmark's own copy of the application (velmora-app-probe), never into velmora-app.
/// With VELMORA_STALL_TRACE=<ms> it also says where the main thread was in every longer stall.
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
    long long lastWaitNs_ = 0;
    double longestMs_ = 0;
    double longestOwnMs_ = 0;
    std::unique_ptr<StallTracer> tracer_;
};

} // namespace velmora::linux_backend
