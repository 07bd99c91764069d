#include "VirtualMic.h"
#include "audio/AudioConverter.h"
#include "audio/AudioRecorder.h"
#include "platform/linux/audio/PulseAudioInput.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

using namespace velmora;
using linux_backend::PulseAudioInput;
using platform::AudioFormat;
using platform::SampleFormat;
using soundcheck::VirtualMic;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kPhrase = "Съешь же ещё этих мягких французских булок, да выпей чаю.";

struct Wav {
    std::uint32_t rate = 0;
    std::uint16_t channels = 0;
    std::vector<std::int16_t> samples;
};

// Reads a PCM16 WAV file of any header layout (espeak-ng and sox write different ones).
Wav readWav(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), {});
    auto u32 = [&](std::size_t at) {
        std::uint32_t v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    Wav wav;
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::string id = bytes.substr(at, 4);
        std::uint32_t size = u32(at + 4);
        if (id == "fmt ") {
            std::memcpy(&wav.channels, bytes.data() + at + 10, 2);
            wav.rate = u32(at + 12);
        } else if (id == "data") {
            size = std::min<std::uint32_t>(size, std::uint32_t(bytes.size() - at - 8));
            wav.samples.resize(size / 2);
            std::memcpy(wav.samples.data(), bytes.data() + at + 8, wav.samples.size() * 2);
            break;
        }
        at += 8 + size + (size & 1);
    }
    return wav;
}

std::vector<std::int16_t> samplesOf(const std::string& pcm)
{
    std::vector<std::int16_t> out(pcm.size() / 2);
    std::memcpy(out.data(), pcm.data(), out.size() * 2);
    return out;
}

// The best normalised cross-correlation of `reference` against any stretch of `recording`.
double correlationPeak(const std::vector<std::int16_t>& recording, const std::vector<std::int16_t>& reference)
{
    if (recording.size() < reference.size() || reference.empty())
        return 0;
    std::vector<float> x(recording.begin(), recording.end());
    std::vector<float> r(reference.begin(), reference.end());
    double refEnergy = 0;
    for (float v : r)
        refEnergy += double(v) * v;
    const std::size_t n = r.size();
    double windowEnergy = 0;
    for (std::size_t i = 0; i < n; ++i)
        windowEnergy += double(x[i]) * x[i];
    double best = 0;
    for (std::size_t lag = 0; lag + n <= x.size(); ++lag) {
        if (lag > 0)
            windowEnergy += double(x[lag + n - 1]) * x[lag + n - 1] - double(x[lag - 1]) * x[lag - 1];
        float dot = 0;
        for (std::size_t i = 0; i < n; ++i)
            dot += x[lag + i] * r[i];
        if (windowEnergy > 0)
            best = std::max(best, double(dot) / std::sqrt(refEnergy * windowEnergy));
    }
    return best;
}

bool waitUntil(const std::function<bool()>& done, double seconds = 10)
{
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

double since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Recording {
    std::string pcm;
    std::string chunks;
    bool voiced = false;
    double seconds = 0;
};

struct CaptureFixture : ::testing::Test {
    std::unique_ptr<VirtualMic> mic;

    void SetUp() override { mic = std::make_unique<VirtualMic>(); }
    void TearDown() override { mic.reset(); }

    std::string file(const std::string& name) const { return mic->folder() + "/" + name; }

    std::string speech()
    {
        const std::string path = file("phrase.wav");
        EXPECT_EQ(soundcheck::runProgram({"espeak-ng", "-v", "ru", "-w", path, kPhrase}), 0);
        return path;
    }

    // Records the default source while `during` runs, then for `tail` seconds more.
    Recording record(const std::function<void()>& during, double tail = 0.3)
    {
        auto input = std::make_shared<PulseAudioInput>();
        auto recorder = std::make_shared<AudioRecorder>(input);
        Recording result;
        std::mutex mutex;
        std::atomic<std::size_t> samples{0};
        recorder->onChunk = [&](const std::string& chunk) {
            std::lock_guard guard(mutex);
            result.chunks += chunk;
            samples += chunk.size() / 2;
        };
        const auto start = Clock::now();
        auto error = recorder->start();
        EXPECT_FALSE(error) << error->description();
        if (error)
            return result;
        during();
        // Real audio arrives in real time: wait until the recording has caught up with the clock.
        const double until = since(start) + tail;
        EXPECT_TRUE(waitUntil([&] { return double(samples) / 16000 >= until; }));
        result.pcm = recorder->stop();
        result.seconds = since(start);
        result.voiced = recorder->voiced();
        std::lock_guard guard(mutex);
        return result;
    }
};

} // namespace

TEST_F(CaptureFixture, RecordsSpeechFromTheDefaultSourceFaithfully)
{
    const std::string phrase = speech();
    const Recording rec = record([&] { EXPECT_EQ(mic->run({"paplay", "-d", "vmic_sink", phrase}), 0); });

    ASSERT_EQ(rec.pcm.size() % 2, 0u);
    EXPECT_EQ(rec.pcm, rec.chunks);
    const double seconds = double(rec.pcm.size()) / 2 / 16000;
    EXPECT_NEAR(seconds, rec.seconds, rec.seconds * 0.1);
    EXPECT_TRUE(rec.voiced);

    // The source as the recorder would have heard it without the sound server in between.
    const Wav wav = readWav(phrase);
    ASSERT_EQ(wav.channels, 1);
    const AudioFormat source{double(wav.rate), 1, SampleFormat::int16, true};
    auto converter = AudioConverter::create(source);
    ASSERT_NE(converter, nullptr);
    std::vector<std::int16_t> reference;
    const platform::AudioBuffer whole{source, std::uint32_t(wav.samples.size()), {wav.samples.data()}};
    ASSERT_TRUE(converter->convert(whole, std::size_t(-1), reference));
    ASSERT_GT(reference.size(), 16000u);
    const double correlation = correlationPeak(samplesOf(rec.pcm), reference);
    RecordProperty("correlation", std::to_string(correlation));
    EXPECT_GE(correlation, 0.9);
}

TEST_F(CaptureFixture, SilenceIsRecordedButNotVoiced)
{
    const std::string silence = file("silence.wav");
    ASSERT_EQ(soundcheck::runProgram(
                  {"sox", "-n", "-r", "22050", "-c", "1", "-b", "16", silence, "trim", "0", "1.5"}),
              0);
    const Recording rec = record([&] { EXPECT_EQ(mic->run({"paplay", "-d", "vmic_sink", silence}), 0); });
    EXPECT_FALSE(rec.voiced);
    EXPECT_NEAR(double(rec.pcm.size()) / 2 / 16000, rec.seconds, rec.seconds * 0.1);
}

// The tap sees the source's own format in buffers of exactly the requested size, in the layout
// it asked for, and nothing after `stop` has returned.
TEST_F(CaptureFixture, DeliversExactTapBuffersUntilStop)
{
    const std::string phrase = speech();
    struct Case {
        std::uint32_t frames;
        bool interleaved;
    };
    for (const Case c : {Case{4096, true}, Case{1000, false}}) {
        SCOPED_TRACE(c.frames);
        auto input = std::make_shared<PulseAudioInput>();
        AudioFormat format = input->inputFormat();
        EXPECT_EQ(format.sampleRate, 48000);
        EXPECT_EQ(format.channels, 2u);
        EXPECT_EQ(format.sampleFormat, SampleFormat::float32);
        EXPECT_TRUE(format.interleaved);
        format.interleaved = c.interleaved;

        std::atomic<int> buffers{0};
        std::atomic<bool> stopped{false}, late{false}, wrongShape{false}, channelsDiffer{false};
        std::atomic<bool> heardSomething{false};
        input->installTap(c.frames, format, [&](const platform::AudioBuffer& buffer) {
            late = late || stopped;
            const bool planar = !buffer.format.interleaved;
            wrongShape =
                wrongShape || buffer.frames != c.frames || buffer.planes.size() != (planar ? 2u : 1u);
            // A mono file played into a stereo sink lands identically in both channels.
            for (std::uint32_t i = 0; i < buffer.frames && !wrongShape; ++i) {
                const float l = planar ? static_cast<const float*>(buffer.planes[0])[i]
                                       : static_cast<const float*>(buffer.planes[0])[2 * i];
                const float r = planar ? static_cast<const float*>(buffer.planes[1])[i]
                                       : static_cast<const float*>(buffer.planes[0])[2 * i + 1];
                channelsDiffer = channelsDiffer || l != r;
                heardSomething = heardSomething || l != 0;
            }
            ++buffers;
        });
        input->prepare();
        ASSERT_FALSE(input->start());
        const pid_t player = mic->spawn({"paplay", "-d", "vmic_sink", phrase});
        EXPECT_TRUE(waitUntil([&] { return heardSomething && buffers >= 20; }));
        input->stop();
        stopped = true;
        const int seen = buffers;
        // Give a misbehaving backend the chance to call once more.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(buffers, seen);
        EXPECT_FALSE(late);
        EXPECT_FALSE(wrongShape);
        EXPECT_FALSE(channelsDiffer);
        kill(player, SIGTERM);
        VirtualMic::wait(player);
    }
}

TEST_F(CaptureFixture, SourceVanishingMidRecordingKeepsWhatWasRecorded)
{
    const std::string phrase = speech();
    const pid_t player = mic->spawn({"paplay", "-d", "vmic_sink", phrase});
    auto input = std::make_shared<PulseAudioInput>();
    auto recorder = std::make_shared<AudioRecorder>(input);
    std::atomic<std::size_t> samples{0};
    recorder->onChunk = [&](const std::string& chunk) { samples += chunk.size() / 2; };
    ASSERT_FALSE(recorder->start());
    ASSERT_TRUE(waitUntil([&] { return samples >= 8000; }));

    EXPECT_EQ(soundcheck::runProgram({"pactl", "unload-module", "module-remap-source"}), 0);
    const std::size_t atRemoval = samples;
    const std::string pcm = recorder->stop();
    EXPECT_GE(pcm.size() / 2, atRemoval);
    EXPECT_EQ(pcm.size() / 2, std::size_t(samples));
    kill(player, SIGTERM);
    VirtualMic::wait(player);
}

TEST_F(CaptureFixture, ServerGoingAwayEndsTheRecordingAndIsReportedNextTime)
{
    auto input = std::make_shared<PulseAudioInput>();
    auto recorder = std::make_shared<AudioRecorder>(input);
    std::atomic<std::size_t> samples{0};
    recorder->onChunk = [&](const std::string& chunk) { samples += chunk.size() / 2; };
    ASSERT_FALSE(recorder->start());
    ASSERT_TRUE(waitUntil([&] { return samples >= 4000; }));

    mic->stop();
    const std::string pcm = recorder->stop();
    EXPECT_EQ(pcm.size() / 2, std::size_t(samples));

    auto next = std::make_shared<AudioRecorder>(input);
    auto error = next->start();
    ASSERT_TRUE(error);
    ASSERT_NE(error->platformError(), nullptr);
    EXPECT_EQ(error->platformError()->domain, "PulseAudio");
    const std::string prefix = "Звуковой сервер PulseAudio недоступен: ";
    EXPECT_EQ(error->description().rfind(prefix, 0), 0u) << error->description();
    EXPECT_GT(error->description().size(), prefix.size());
    EXPECT_EQ(next->stop(), "");
}
