// Cost of turning captured audio into PCM16: the converter plus the recorder's per-buffer work
// (loudness, chunk copy, append under the lock, chunk callback), reported as real-time factor:
// seconds of audio handled per second of CPU. One recorder per 10-second utterance, as in use.
#include "audio/AudioRecorder.h"
#include "platform/sim/SimAudioInput.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>

using namespace velmora;
using platform::AudioFormat;
using platform::SampleFormat;
using Buffer = sim::SimAudioInput::Buffer;

namespace {

constexpr std::uint32_t kFrames = 4096;
constexpr double kUtteranceSeconds = 10;

// Voice-like test signal: a few harmonics with noise, different in each channel.
std::vector<Buffer> utterance(const AudioFormat& format)
{
    // The fixed seed gives each run of the same build the same samples, so timings compare the
    // code and not the signal.
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0, 0.02);
    const auto total = std::size_t(format.sampleRate * kUtteranceSeconds);
    std::vector<Buffer> buffers;
    // Only whole buffers are made and the remainder is dropped: at 48000 Hz, 480000 frames give
    // 117 buffers (479232 frames) and 768 are left out.
    for (std::size_t at = 0; at + kFrames <= total; at += kFrames) {
        std::vector<std::vector<double>> channels(format.channels, std::vector<double>(kFrames));
        for (std::uint32_t c = 0; c < format.channels; ++c)
            for (std::uint32_t i = 0; i < kFrames; ++i) {
                const double t = double(at + i) / format.sampleRate;
                double v = 0;
                // The harmonics add up to at most 0.1 * (1 + 1/2 + 1/3 + 1/4 + 1/5), about 0.23,
                // which leaves ample room below full scale for the noise. Adding `c` to the phase
                // makes the channels differ.
                for (int h = 1; h <= 5; ++h)
                    v += 0.1 / h * std::sin(2 * std::numbers::pi * 180 * h * t + c);
                channels[c][i] = v + noise(random);
            }
        buffers.push_back(Buffer::encode(format, channels));
    }
    return buffers;
}

void recordUtterance(benchmark::State& state, const AudioFormat& format)
{
    // Synthesis and encoding happen before the timed loop, so they don't count towards the result.
    // `buffers` must outlive `views`, whose planes are pointers to sample data.
    const auto buffers = utterance(format);
    std::vector<platform::AudioBuffer> views;
    for (const auto& buffer : buffers)
        views.push_back(buffer.view());
    auto input = std::make_shared<sim::SimAudioInput>(format);
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto recorder = std::make_shared<AudioRecorder>(input);
        std::size_t chunkBytes = 0;
        // The callback holds a reference to this iteration's `chunkBytes`, so the recorder has to
        // be stopped before the iteration ends.
        recorder->onChunk = [&](const std::string& chunk) { chunkBytes += chunk.size(); };
        // `start` returns an error when it fails, so a true result means there is no recording to
        // feed.
        if (recorder->start()) {
            state.SkipWithError("recorder did not start");
            return;
        }
        for (const auto& view : views)
            input->feed(view);
        const std::string pcm = recorder->stop();
        benchmark::DoNotOptimize(pcm.data());
        bytes += chunkBytes;
    }
    // Counts the audio really fed, not the nominal 10 s: 117 * 4096 / 48000 = 9.984 s.
    const double seconds = double(views.size() * kFrames) / format.sampleRate;
    // `kIsRate` divides the total by the elapsed CPU time: 9.984 s of audio handled in 10 ms per
    // iteration reads as about 998.
    state.counters["realtime_x"] =
        benchmark::Counter(seconds * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["pcm_bytes"] = double(bytes) / double(state.iterations());
}

void BM_Record48kStereoFloat(benchmark::State& state)
{
    recordUtterance(state, AudioFormat{48000, 2, SampleFormat::float32, true});
}
void BM_Record44kStereoInt16(benchmark::State& state)
{
    recordUtterance(state, AudioFormat{44100, 2, SampleFormat::int16, true});
}
void BM_Record16kMonoInt16(benchmark::State& state)
{
    recordUtterance(state, AudioFormat{16000, 1, SampleFormat::int16, true});
}

} // namespace

BENCHMARK(BM_Record48kStereoFloat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Record44kStereoInt16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Record16kMonoInt16)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
