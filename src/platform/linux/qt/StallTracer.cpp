/*
 * Catches a main loop that has stopped turning and prints where its thread was. The constructor
 * has to run on the thread to be traced: it records that thread, installs the SIGPROF handler and
 * starts the watcher. beat() stamps the time and watch() compares the stamp with the clock; while
 * the stamp is old, it signals the traced thread, whose handler writes its own stack into a buffer
 * shared by the whole process. The report is printed once a new beat ends the stall.
 */
#include "platform/linux/qt/StallTracer.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace velmora::linux_backend {

namespace {

constexpr int kDepth = 48;
void* sample_[kDepth];
// -1 means that no sample has arrived yet. The handler stores the depth after the frames, so a
// watcher that reads zero or more also sees the frames.
std::atomic<int> sampleDepth_{-1};

void takeSample(int)
{
    const int depth = backtrace(sample_, kDepth);
    sampleDepth_.store(depth, std::memory_order_release);
}

std::int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct SchedStat {
    double cpuMs = 0;
    double waitMs = 0;
};

SchedStat readSchedStat(pid_t tid)
{
    SchedStat stat;
    const std::string path = "/proc/self/task/" + std::to_string(tid) + "/schedstat";
    if (FILE* file = std::fopen(path.c_str(), "r")) {
        unsigned long long cpu = 0, wait = 0;
        // Both fields are nanosecond totals since the thread began, so only the difference of two
        // readings measures a stall. An unreadable file leaves zeros.
        if (std::fscanf(file, "%llu %llu", &cpu, &wait) == 2) {
            stat.cpuMs = cpu / 1e6;
            stat.waitMs = wait / 1e6;
        }
        std::fclose(file);
    }
    return stat;
}

std::string frameName(void* address)
{
    Dl_info info{};
    char line[512];
    if (dladdr(address, &info) && info.dli_fname) {
        const auto offset =
            reinterpret_cast<std::uintptr_t>(address) - reinterpret_cast<std::uintptr_t>(info.dli_fbase);
        std::snprintf(line, sizeof line, "%s+0x%zx %s", info.dli_fname, static_cast<std::size_t>(offset),
                      info.dli_sname ? info.dli_sname : "");
    } else {
        std::snprintf(line, sizeof line, "%p", address);
    }
    return line;
}

} // namespace

StallTracer::StallTracer(double thresholdMs)
    : thresholdMs_(thresholdMs), main_(pthread_self()), mainTid_(static_cast<pid_t>(syscall(SYS_gettid))),
      lastBeatNs_(nowNs())
{
    void* warm[2];
    backtrace(warm, 2); // loads the unwinder now, not inside the signal handler
    struct sigaction action {};
    action.sa_handler = takeSample;
    // System calls that can be restarted resume after a sample instead of failing with EINTR in
    // the traced thread.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPROF, &action, nullptr);
    watcher_ = std::thread([this] { watch(); });
}

StallTracer::~StallTracer()
{
    stop_ = true;
    watcher_.join();
}

void StallTracer::beat()
{
    lastBeatNs_.store(nowNs(), std::memory_order_release);
}

void StallTracer::watch()
{
    std::vector<std::vector<void*>> samples;
    std::int64_t stalledBeat = 0;
    SchedStat before;
    while (!stop_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        const std::int64_t beat = lastBeatNs_.load(std::memory_order_acquire);
        const double lateMs = (nowNs() - beat) / 1e6;
        // A changed stamp ends the stall: beats at 1000 ms and 1120 ms make it 120 ms long.
        if (stalledBeat && beat != stalledBeat) {
            const double stallMs = (beat - stalledBeat) / 1e6;
            if (stallMs >= thresholdMs_) {
                const SchedStat after = readSchedStat(mainTid_);
                std::map<std::vector<void*>, int> stacks;
                for (const auto& sample : samples)
                    ++stacks[sample];
                std::fprintf(stderr,
                             "stall-trace t=%.3f ms=%.1f oncpu_ms=%.1f runqueue_ms=%.1f samples=%zu\n",
                             stalledBeat / 1e9, stallMs, after.cpuMs - before.cpuMs,
                             after.waitMs - before.waitMs, samples.size());
                for (const auto& [stack, count] : stacks) {
                    std::fprintf(stderr, "stall-trace  stack x%d\n", count);
                    // The first two frames are the handler and the signal return trampoline; the
                    // interrupted code starts at the third.
                    for (std::size_t i = 2; i < stack.size(); ++i)
                        std::fprintf(stderr, "stall-trace    %s\n", frameName(stack[i]).c_str());
                }
                std::fflush(stderr);
            }
            samples.clear();
            stalledBeat = 0;
        }
        if (lateMs < 15)
            continue;
        if (!stalledBeat) {
            stalledBeat = beat;
            before = readSchedStat(mainTid_);
        }
        // Cleared before the signal, so an old depth cannot pass for a new one. The wait is about
        // 5 ms (50 times 100 µs); without an answer this round adds no sample.
        sampleDepth_.store(-1);
        pthread_kill(main_, SIGPROF);
        for (int i = 0; i < 50 && sampleDepth_.load(std::memory_order_acquire) < 0; ++i)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        const int depth = sampleDepth_.load(std::memory_order_acquire);
        if (depth > 0)
            samples.emplace_back(sample_, sample_ + depth);
    }
}

} // namespace velmora::linux_backend
