/*
 * Runs an AudioRecorder against a simulated input and checks what it records, reports and calls.
 * On start() the recorder asks the input for its format, installs a tap and starts the device.
 * Each buffer it can convert becomes a chunk of 16-bit mono at 16 kHz, which goes to onChunk and
 * joins the recording that stop() returns. A loud enough chunk also sets voiced() and, if a clock
 * was given, lastVoicedAt(). Apart from the test with a capture thread, buffers are fed directly,
 * so results can be checked right after feed().
 */
#include "audio/AudioRecorder.h"
#include "platform/sim/SimAudioInput.h"
#include "platform/sim/VirtualClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <numbers>

using namespace velmora;
using platform::AudioFormat;
using platform::SampleFormat;
using Buffer = sim::SimAudioInput::Buffer;

namespace {

// Needs both mixing and resampling, so sample counts are only approximate with this format.
const AudioFormat kStereo48k{48000, 2, SampleFormat::float32, true};
// Already has the output's rate and channel count, so every input frame gives exactly one sample
// and sizes can be checked exactly.
const AudioFormat kMono16k{16000, 1, SampleFormat::int16, true};

// Joins low byte and high byte by hand, so the result does not depend on the host's byte order.
// The casts to uint8_t matter where char is signed: a low byte of 0xfe would otherwise extend to
// -2 and its set upper bits would swamp the high byte. Bytes fe ff give 0xfffe, which is -2.
std::vector<std::int16_t> samplesOf(const std::string& pcm)
{
    std::vector<std::int16_t> out(pcm.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = std::int16_t(std::uint8_t(pcm[2 * i]) | (std::uint8_t(pcm[2 * i + 1]) << 8));
    return out;
}

// The offset lets separate buffers continue one tone: a piece made with offset 4096 starts at the
// phase where the first 4096 frames ended.
std::vector<double> sine(double rate, double hz, double amplitude, std::size_t frames, std::size_t offset)
{
    std::vector<double> out(frames);
    for (std::size_t i = 0; i < frames; ++i)
        out[i] = amplitude * std::sin(2 * std::numbers::pi * hz * double(i + offset) / rate);
    return out;
}

// Alternating +m, -m: every chunk's loudness is exactly m / 32768.
Buffer steady(int magnitude, std::size_t frames)
{
    std::vector<double> values(frames);
    for (std::size_t i = 0; i < frames; ++i)
        values[i] = (i % 2 ? -magnitude : magnitude) / 32768.0;
    return Buffer::encode(kMono16k, {values});
}

// Recorder and test share the input, so a test can feed buffers and inspect the device calls while
// the recorder uses it. The chunks are copied into the fixture, which outlives a recorder that a
// test resets.
struct RecorderFixture : ::testing::Test {
    std::shared_ptr<sim::SimAudioInput> input = std::make_shared<sim::SimAudioInput>(kStereo48k);
    std::shared_ptr<AudioRecorder> recorder = std::make_shared<AudioRecorder>(input);
    std::vector<std::string> chunks;

    void SetUp() override
    {
        recorder->onChunk = [this](const std::string& chunk) { chunks.push_back(chunk); };
    }
    // The format has to be set before start(), because that is when the recorder reads it. An
    // ASSERT that fails here ends only this helper, not the calling test.
    void startWith(const AudioFormat& format)
    {
        input->setInputFormat(format);
        auto error = recorder->start();
        ASSERT_FALSE(error) << error->description();
    }
};

} // namespace

TEST_F(RecorderFixture, RefusesToStartWithoutAUsableDevice)
{
    struct Case {
        AudioFormat format;
        const char* message;
    };
    // A rate of zero or NaN, or no channels, counts as having no device. A plausible format that
    // AudioConverter::create rejects, such as 64 channels or 384000 Hz, gets the converter's
    // message instead.
    const Case cases[] = {
        {{0, 2}, "Нет входного аудиоустройства"},
        {{48000, 0}, "Нет входного аудиоустройства"},
        {{std::nan(""), 1}, "Нет входного аудиоустройства"},
        {{48000, 64}, "Не удалось создать аудиоконвертер"},
        {{384000, 2}, "Не удалось создать аудиоконвертер"},
    };
    for (const auto& c : cases) {
        auto device = std::make_shared<sim::SimAudioInput>(c.format);
        auto refused = std::make_shared<AudioRecorder>(device);
        auto error = refused->start();
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->isKivo());
        EXPECT_EQ(error->description(), c.message);
        // Only the format was asked for: a refused start must not install a tap or touch the
        // device any further.
        EXPECT_EQ(device->calls(), std::vector<std::string>{"inputFormat"});
        // Stopping a recorder that never started gives an empty recording and, as the unchanged
        // call list below shows, does not reach the device.
        EXPECT_EQ(refused->stop(), "");
        EXPECT_FALSE(refused->voiced());
        EXPECT_EQ(device->calls(), std::vector<std::string>{"inputFormat"});
    }
}

// The input may answer the start later, on its own thread: the recorder passes that answer on
// once, and not at all when it was stopped first (the caller's deadline passed).
TEST_F(RecorderFixture, ALateStartAnswerIsPassedOnOnceAndNotAfterStop)
{
    struct Case {
        const char* what;
        bool stopFirst;
        std::optional<platform::PlatformError> answer;
        int calls;
        bool running;
    };
    // The third case answers with success, but after stop(): the callback must stay silent and the
    // recorder must not come to life.
    const Case cases[] = {
        {"capture runs", false, std::nullopt, 1, true},
        {"the device refuses", false, platform::PlatformError{"PulseAudio", 6, "Источник звука недоступен"},
         1, false},
        {"stopped before the answer", true, std::nullopt, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto device = std::make_shared<sim::SimAudioInput>(kStereo48k);
        device->setStartDeferred(true);
        auto late = std::make_shared<AudioRecorder>(device);
        int calls = 0;
        std::optional<Error> given;
        // With a deferred start no error is known yet, so start() returns none. That does not mean
        // capture runs: running() stays false until the answer comes.
        EXPECT_FALSE(late->start([&](std::optional<Error> error) {
            ++calls;
            given = std::move(error);
        }));
        EXPECT_FALSE(late->running());
        if (c.stopFirst)
            late->stop();
        device->answerStart(c.answer);
        device->answerStart(c.answer); // a second answer changes nothing
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(late->running(), c.running);
        // The error is compared only where a refusal was really delivered. A successful answer
        // reaches the callback as an empty optional.
        if (c.answer && calls) {
            ASSERT_TRUE(given);
            EXPECT_EQ(given->description(), c.answer->description);
        }
        // Whatever happened before, the device must be at rest after stop(), even where the answer
        // arrived late.
        late->stop();
        EXPECT_FALSE(device->running());
    }
}

TEST_F(RecorderFixture, PassesTheInputsStartErrorUpUnchanged)
{
    input->setStartError(platform::PlatformError{"PulseAudio", 6, "Источник звука недоступен"});
    auto error = recorder->start();
    ASSERT_TRUE(error);
    // An error that did not come from the platform has no platformError(), so the pointer is
    // checked before domain and code are read.
    ASSERT_NE(error->platformError(), nullptr);
    EXPECT_EQ(error->platformError()->domain, "PulseAudio");
    EXPECT_EQ(error->platformError()->code, 6);
    EXPECT_EQ(error->description(), "Источник звука недоступен");
    // The tap is installed before the device is started, so a refused start has to leave none
    // behind.
    EXPECT_FALSE(input->hasTap());
}

TEST_F(RecorderFixture, MixesStereoIntoSixteenKilohertzChunksWithinCapacity)
{
    startWith(kStereo48k);
    EXPECT_EQ(input->tapFrames(), 4096u);
    EXPECT_EQ(input->tapFormat().sampleRate, 48000);
    EXPECT_EQ(input->tapFormat().channels, 2u);

    // A tone in the left channel only: it must survive at half amplitude.
    const std::size_t buffers = 24;
    // 24 buffers of 4096 frames are 98304 frames, about two seconds, and give about 32768 samples
    // at 16 kHz.
    const auto left = sine(48000, 440, 0.6, buffers * 4096, 0);
    const std::vector<double> right(left.size(), 0.0);
    for (std::size_t b = 0; b < buffers; ++b) {
        std::vector<double> piece(left.data() + b * 4096, left.data() + (b + 1) * 4096);
        ASSERT_TRUE(input->feed(Buffer::encode(kStereo48k, {piece, std::vector<double>(4096, 0.0)})));
    }
    const std::string pcm = recorder->stop();

    std::string joined;
    for (const auto& chunk : chunks) {
        // A buffer of 4096 frames at 48 kHz makes about 4096 / 3 = 1365 samples, so 1429 leaves
        // some room for samples kept back from earlier buffers.
        EXPECT_LE(chunk.size() / 2, 1429u);
        joined += chunk;
    }
    EXPECT_EQ(joined, pcm);
    // Nothing lost or repeated at buffer edges: the same as converting the whole signal at once.
    std::vector<std::int16_t> whole;
    // A fresh converter with room for 1048576 samples takes the whole signal in one call and
    // serves as the reference.
    AudioConverter::create(kStereo48k)
        ->convert(Buffer::encode(kStereo48k, {left, right}).view(), 1 << 20, whole);
    const auto samples = samplesOf(pcm);
    // Only what did not fit the last chunk's capacity may still wait in the converter.
    ASSERT_LE(samples.size(), whole.size());
    ASSERT_LT(whole.size() - samples.size(), 1429u);
    for (std::size_t i = 0; i < samples.size(); ++i)
        ASSERT_LE(std::abs(samples[i] - whole[i]), 1) << "sample " << i;
    // The first 1000 samples are left out while the filter settles. Mixing with a silent channel
    // halves 0.6 to 0.3.
    const auto peak = *std::max_element(samples.begin() + 1000, samples.end());
    EXPECT_NEAR(peak / 32768.0, 0.3, 0.01);
    EXPECT_TRUE(recorder->voiced());
    // The order matters: the tap is in place before the device starts and is removed before the
    // device stops.
    EXPECT_EQ(input->calls(), (std::vector<std::string>{"inputFormat", "installTap", "prepare", "start",
                                                        "removeTap", "stop"}));
}

TEST_F(RecorderFixture, KeepsSixteenKilohertzMonoAsItCame)
{
    startWith(kMono16k);
    std::vector<double> values;
    // Runs through whole steps from -1000 to 1000. The last value, for i = 4999, is 184963 % 2001
    // - 1000 = -129.
    for (int i = 0; i < 5000; ++i)
        values.push_back(((i * 37) % 2001 - 1000) / 32768.0);
    input->feed(Buffer::encode(kMono16k, {values}));
    input->feed(Buffer::encode(kMono16k, {{-2 / 32768.0}}));
    const auto pcm = recorder->stop();
    ASSERT_EQ(pcm.size(), 5001u * 2);
    EXPECT_EQ(samplesOf(pcm)[4999], ((4999 * 37) % 2001 - 1000));
    // Little-endian on every host.
    EXPECT_EQ(pcm.substr(pcm.size() - 2), std::string("\xfe\xff"));
    // One chunk per buffer, whether it holds 5000 frames or a single one.
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].size(), 5000u * 2);
}

TEST_F(RecorderFixture, SpeechNeedsAChunkLouderThanTheThreshold)
{
    struct Case {
        std::vector<int> magnitudes; // one 1600-frame chunk each
        bool voiced;
    };
    // The threshold lies between 393 / 32768 = 0.01199 and 394 / 32768 = 0.01202. Quiet chunks do
    // not add up to speech, and one loud chunk is enough, whatever follows it.
    const Case cases[] = {
        {{0}, false},           {{393}, false},  {{394}, true},         {{393, 393, 393}, false},
        {{0, 394, 0, 0}, true}, {{32767}, true}, {{394, 0, 393}, true},
    };
    for (const auto& c : cases) {
        auto device = std::make_shared<sim::SimAudioInput>(kMono16k);
        auto rec = std::make_shared<AudioRecorder>(device);
        ASSERT_FALSE(rec->start());
        for (int m : c.magnitudes)
            device->feed(steady(m, 1600));
        EXPECT_EQ(rec->voiced(), c.voiced) << "first magnitude " << c.magnitudes[0];
        // Silent chunks are recorded too: the flag only describes the recording and does not
        // filter it.
        EXPECT_EQ(rec->stop().size(), c.magnitudes.size() * 1600 * 2);
        // The flag has to survive stop(), so that the caller can still ask about a finished
        // recording.
        EXPECT_EQ(rec->voiced(), c.voiced);
    }
}

TEST_F(RecorderFixture, FullScaleSineIsFarAboveTheThreshold)
{
    startWith(kMono16k);
    // 1600 frames hold exactly 50 periods of 32 samples, so the root mean square comes out at 1 /
    // √2 = 0.707.
    input->feed(Buffer::encode(kMono16k, {sine(16000, 500, 32767 / 32768.0, 1600, 0)}));
    const auto samples = samplesOf(recorder->stop());
    double sum = 0;
    for (auto s : samples)
        sum += (s / 32768.0) * (s / 32768.0);
    EXPECT_NEAR(std::sqrt(sum / double(samples.size())), 0.707, 0.001);
    EXPECT_TRUE(recorder->voiced());
}

TEST_F(RecorderFixture, StopBeforeAnyBufferGivesAnEmptyRecording)
{
    startWith(kStereo48k);
    EXPECT_EQ(recorder->stop(), "");
    EXPECT_FALSE(recorder->voiced());
    EXPECT_TRUE(chunks.empty());
    EXPECT_FALSE(input->hasTap());
    EXPECT_FALSE(input->running());
    // A late buffer of a stopped device reaches nobody.
    EXPECT_FALSE(input->feed(steady(1000, 100)));
    // A second stop() is harmless and again gives an empty recording.
    EXPECT_EQ(recorder->stop(), "");
}

TEST_F(RecorderFixture, WorksTheSameWithoutAChunkCallback)
{
    recorder->onChunk = nullptr;
    startWith(kMono16k);
    input->feed(steady(1000, 800));
    EXPECT_EQ(recorder->stop().size(), 1600u);
    EXPECT_TRUE(recorder->voiced());
}

TEST_F(RecorderFixture, SkipsEmptyAndForeignBuffersAndGoesOn)
{
    startWith(kMono16k);
    input->feed(steady(100, 160));
    input->feed(Buffer::encode(kMono16k, {{}}));
    // The bad buffers are loud on purpose: if either were recorded, it would show in voiced() as
    // well as in the size.
    auto foreign = steady(30000, 160);
    foreign.format = kStereo48k; // the device changed under us: not convertible as this recording
    input->feed(foreign);
    auto liar = steady(30000, 160).view();
    liar.planes.clear();
    input->feed(liar);
    input->feed(steady(100, 160));
    // Just the two good buffers of 160 samples remain. The skipped ones give no chunk, not even an
    // empty one.
    EXPECT_EQ(recorder->stop().size(), 320u * 2);
    EXPECT_FALSE(recorder->voiced());
    EXPECT_EQ(chunks.size(), 2u);
}

TEST_F(RecorderFixture, StopEndsChunksFromARunningCaptureThread)
{
    // Atomics, because the callback runs on the capture thread while the test reads and writes
    // them here.
    std::atomic<int> calls{0};
    std::atomic<bool> stopped{false};
    std::atomic<bool> lateChunk{false};
    // The callback refers to locals of this test, so no chunk may arrive once stop() has returned.
    recorder->onChunk = [&](const std::string&) {
        if (stopped)
            lateChunk = true;
        ++calls;
    };
    startWith(kStereo48k);
    std::vector<Buffer> buffers;
    for (std::size_t b = 0; b < 4; ++b)
        buffers.push_back(Buffer::encode(
            kStereo48k, {sine(48000, 440, 0.5, 4096, b * 4096), sine(48000, 440, 0.5, 4096, b * 4096)}));
    // Four buffers have to yield at least 20 chunks, so they are delivered over and over until the
    // recorder stops.
    input->feedOnCaptureThread(std::move(buffers), true);
    // The capture thread delivers within milliseconds; a recorder that stops delivering must fail
    // here, naming the wait, instead of spinning until the ring's time-out.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (calls < 20 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_GE(calls, 20) << "gave up waiting 20 s for 20 chunks from the capture thread";
    const auto pcm = recorder->stop();
    // Set only after stop() has returned: a chunk that was still in progress during stop() is
    // allowed, a later one is not.
    stopped = true;
    const auto again = recorder->stop();
    EXPECT_FALSE(lateChunk);
    EXPECT_EQ(pcm, again);
    // 20 chunks of about 1365 samples make some 27300. Asking for 1300 each leaves room for what
    // the resampler holds back.
    EXPECT_GE(pcm.size(), 20u * 1300 * 2);
}

TEST_F(RecorderFixture, ABufferArrivingAfterTheRecorderIsGoneIsIgnored)
{
    startWith(kMono16k);
    // Proves that the tap left in the input does not own the recorder, or the reset would not
    // destroy it.
    std::weak_ptr<AudioRecorder> weak = recorder;
    recorder.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(input->feed(steady(1000, 160)));
    EXPECT_TRUE(chunks.empty());
}

// The chunk callback may look at the recorder: it runs outside the lock, after the flag is set.
TEST_F(RecorderFixture, ChunkCallbackSeesTheFlagAndCanTakeTheLock)
{
    std::vector<bool> seen;
    // Were voiced() set only after the callback, the loud chunk would be seen as false. Were a
    // non-recursive lock held during the callback, this call would hang.
    recorder->onChunk = [&](const std::string&) { seen.push_back(recorder->voiced()); };
    startWith(kMono16k);
    input->feed(steady(100, 160));
    input->feed(steady(1000, 160));
    recorder->stop();
    EXPECT_EQ(seen, (std::vector<bool>{false, true}));
}

TEST(RecorderSpeechTime, NotesWhenSpeechWasLastHeardOnTheGivenClock)
{
    auto input = std::make_shared<sim::SimAudioInput>(kMono16k);
    auto clock = std::make_shared<sim::VirtualClock>();
    auto recorder = std::make_shared<AudioRecorder>(input, clock);
    ASSERT_FALSE(recorder->start());

    input->feed(steady(100, 1600)); // quiet: not speech
    EXPECT_FALSE(recorder->lastVoicedAt());
    clock->advance(2);
    input->feed(steady(1000, 1600));
    // The virtual clock moves only by advance(), and small whole seconds are exact in a double, so
    // the times can be compared for equality: 2, then 2 + 5 + 1 = 8.
    EXPECT_EQ(recorder->lastVoicedAt(), 2.0);
    clock->advance(5);
    input->feed(steady(100, 1600)); // silence after speech leaves the time where it was
    EXPECT_EQ(recorder->lastVoicedAt(), 2.0);
    clock->advance(1);
    input->feed(steady(1000, 1600));
    EXPECT_EQ(recorder->lastVoicedAt(), 8.0);
    recorder->stop();
}

TEST(RecorderSpeechTime, WithoutAClockNoTimeIsNoted)
{
    auto input = std::make_shared<sim::SimAudioInput>(kMono16k);
    auto recorder = std::make_shared<AudioRecorder>(input);
    ASSERT_FALSE(recorder->start());
    input->feed(steady(1000, 1600));
    EXPECT_TRUE(recorder->voiced());
    // Speech is detected without a clock, but its time stays empty rather than becoming zero.
    EXPECT_FALSE(recorder->lastVoicedAt());
    recorder->stop();
}
