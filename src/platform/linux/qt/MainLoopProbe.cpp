#include "platform/linux/qt/MainLoopProbe.h"

#include <cstdio>

namespace velmora::linux_backend {

MainLoopProbe::MainLoopProbe()
{
    last_ = reported_ = std::chrono::steady_clock::now();
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(kIntervalMs);
    QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    timer_.start();
}

void MainLoopProbe::tick()
{
    const auto now = std::chrono::steady_clock::now();
    const double late = std::chrono::duration<double, std::milli>(now - last_).count() - kIntervalMs;
    last_ = now;
    if (late > longestMs_)
        longestMs_ = late;
    if (now - reported_ < std::chrono::seconds(1))
        return;
    // steady_clock is CLOCK_MONOTONIC here, the clock Python's time.monotonic() reads.
    std::fprintf(stderr, "main-loop-probe t=%.3f longest_ms=%.1f\n",
                 std::chrono::duration<double>(now.time_since_epoch()).count(), longestMs_);
    std::fflush(stderr);
    reported_ = now;
    longestMs_ = 0;
}

} // namespace velmora::linux_backend
