/*
 * Turns the lateness of a repeating timer into a stall report on stderr. The constructor takes
 * baseline readings before starting the timer. Each tick then compares fresh readings with the
 * last ones, feeds the optional tracer and raises two maxima, which reset after each report.
 */
#include "platform/linux/qt/MainLoopProbe.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace velmora::linux_backend {

namespace {

// Nanoseconds this thread has waited, runnable, for a CPU (the scheduler's own count).
long long runqueueWaitNs()
{
    long long onCpu = 0, waiting = 0;
    // Without a readable schedstat the wait stays 0, so own_ms then equals longest_ms.
    if (FILE* file = std::fopen("/proc/thread-self/schedstat", "r")) {
        if (std::fscanf(file, "%lld %lld", &onCpu, &waiting) != 2)
            waiting = 0;
        std::fclose(file);
    }
    return waiting;
}

} // namespace

MainLoopProbe::MainLoopProbe()
{
    last_ = reported_ = std::chrono::steady_clock::now();
    lastWaitNs_ = runqueueWaitNs();
    if (const char* trace = std::getenv("VELMORA_STALL_TRACE"))
        tracer_ = std::make_unique<StallTracer>(std::atof(trace));
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(kIntervalMs);
    QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    timer_.start();
}

void MainLoopProbe::tick()
{
    const auto now = std::chrono::steady_clock::now();
    const long long waitNs = runqueueWaitNs();
    // A tick 25 ms after the last one is 20 ms late; with 8 ms spent waiting for a CPU, 12 ms
    // count as own.
    const double late = std::chrono::duration<double, std::milli>(now - last_).count() - kIntervalMs;
    const double waited = (waitNs - lastWaitNs_) / 1e6;
    last_ = now;
    lastWaitNs_ = waitNs;
    if (tracer_)
        tracer_->beat();
    longestMs_ = std::max(longestMs_, late);
    // The two maxima may come from different ticks, so their difference is not one stall's CPU
    // wait.
    longestOwnMs_ = std::max(longestOwnMs_, late - waited);
    if (now - reported_ < std::chrono::seconds(1))
        return;
    // steady_clock is CLOCK_MONOTONIC here, the clock Python's time.monotonic() reads.
    std::fprintf(stderr, "main-loop-probe t=%.3f longest_ms=%.1f own_ms=%.1f\n",
                 std::chrono::duration<double>(now.time_since_epoch()).count(), longestMs_, longestOwnMs_);
    std::fflush(stderr);
    reported_ = now;
    longestMs_ = 0;
    longestOwnMs_ = 0;
}

} // namespace velmora::linux_backend
