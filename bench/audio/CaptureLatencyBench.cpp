// Key-down to first captured sample against the virtual microphone: the time from the
// recorder's `start` (what the controller calls when the hotkey goes down) until the first
// samples of the new stream arrive from the server. The input is made once, as in the
// application, so the server connection is already up. Also reported: time to the first
// chunk, which waits for a whole 4096-frame tap buffer to fill.
#include "VirtualMic.h"
#include "audio/AudioRecorder.h"
#include "platform/linux/audio/PulseAudioInput.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <memory>
#include <thread>

using namespace velmora;
using Clock = std::chrono::steady_clock;

namespace {

std::shared_ptr<linux_backend::PulseAudioInput> sharedInput;

double secondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

void BM_KeyDownToFirstSample(benchmark::State& state)
{
    double firstChunkTotal = 0;
    for (auto _ : state) {
        auto recorder = std::make_shared<AudioRecorder>(sharedInput);
        std::atomic<std::int64_t> firstChunkAt{0};
        recorder->onChunk = [&](const std::string&) {
            std::int64_t none = 0;
            firstChunkAt.compare_exchange_strong(none, Clock::now().time_since_epoch().count());
        };
        const auto keyDown = Clock::now();
        if (auto error = recorder->start()) {
            state.SkipWithError(error->description().c_str());
            return;
        }
        const auto deadline = keyDown + std::chrono::seconds(5);
        while ((!sharedInput->firstSampleTime() || firstChunkAt == 0) && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const auto first = sharedInput->firstSampleTime();
        recorder->stop();
        if (!first || firstChunkAt == 0) {
            state.SkipWithError("no samples within 5 s");
            return;
        }
        state.SetIterationTime(secondsBetween(keyDown, *first));
        firstChunkTotal += secondsBetween(keyDown, Clock::time_point(Clock::duration(firstChunkAt.load())));
    }
    state.counters["first_chunk_ms"] = 1000 * firstChunkTotal / double(state.iterations());
}

} // namespace

BENCHMARK(BM_KeyDownToFirstSample)
    ->UseManualTime()
    ->Iterations(30)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    std::unique_ptr<soundcheck::VirtualMic> mic;
    try {
        mic = std::make_unique<soundcheck::VirtualMic>();
    } catch (const std::exception& error) {
        std::cerr << error.what() << '\n';
        return 1;
    }
    sharedInput = std::make_shared<linux_backend::PulseAudioInput>();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    sharedInput.reset();
    mic->stop();
    return 0;
}
