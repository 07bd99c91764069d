#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include <pthread.h>
#include <sys/types.h>

namespace velmora::linux_backend {

/// Says where the main thread was while its loop stood still: a watchdog thread sees the
/// heartbeat (beat(), called by the main loop) come late, and samples the main thread's stack
/// every few milliseconds until the loop turns again; stalls longer than the threshold are
/// printed to stderr with the time the thread spent on the CPU, waiting for a CPU, and asleep
/// (from the scheduler's statistics), and the sampled stacks as module+offset lines for
/// addr2line. A tool of the stall benchmark only (VELMORA_STALL_TRACE=<ms> in velmora-app-probe).
class StallTracer {
public:
    explicit StallTracer(double thresholdMs);
    ~StallTracer();
    StallTracer(const StallTracer&) = delete;
    StallTracer& operator=(const StallTracer&) = delete;

    void beat();

private:
    void watch();

    double thresholdMs_;
    pthread_t main_;
    pid_t mainTid_;
    std::atomic<std::int64_t> lastBeatNs_;
    std::atomic<bool> stop_{false};
    std::thread watcher_;
};

} // namespace velmora::linux_backend
