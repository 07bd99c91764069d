/*
 * Checks how an AudioConverter turns device audio of differing rates, channel counts, sample types
 * and layouts into 16-bit mono at 16 kHz. Signals are built as doubles in which 1.0 is full scale,
 * packed by Buffer::encode and handed as a view to convert(), which appends to the caller's vector
 * and returns false when it refuses a buffer. A converter carries state between calls: the
 * resampler's history and the samples that did not fit the capacity. So two runs that are compared
 * each get their own converter, and the pieces of one signal go through a single converter in
 * order.
 */
#include "audio/AudioConverter.h"
#include "platform/sim/SimAudioInput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

using namespace velmora;
using platform::AudioFormat;
using platform::SampleFormat;
using Buffer = sim::SimAudioInput::Buffer;

namespace {

// Passed as the capacity, this lets convert() hand over everything it has ready in one call.
constexpr std::size_t kUnlimited = std::numeric_limits<std::size_t>::max();

// Frame i holds the sine at time (i + offset) / rate, so at 48000 frames a second a 1000 Hz tone
// repeats every 48 frames.
std::vector<double> sine(double rate, double hz, double amplitude, std::size_t frames, std::size_t offset = 0)
{
    std::vector<double> out(frames);
    for (std::size_t i = 0; i < frames; ++i)
        out[i] = amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i + offset) / rate);
    return out;
}

// Uses EXPECT because gtest's ASSERT macros return without a value and so only work in void
// functions. After a refusal the caller still gets a vector, and its own comparison fails as well.
std::vector<std::int16_t> convertWhole(AudioConverter& converter, const Buffer& buffer,
                                       std::size_t capacity = kUnlimited)
{
    std::vector<std::int16_t> out;
    EXPECT_TRUE(converter.convert(buffer.view(), capacity, out));
    return out;
}

std::string describe(const AudioFormat& f)
{
    // Indexed by the enum's integer value, so the names must stand in the same order as
    // SampleFormat's enumerators.
    const char* kinds[] = {"float32", "int16", "int32"};
    return std::to_string(int(f.sampleRate)) + "Hz/" + std::to_string(f.channels) + "ch/" +
           kinds[int(f.sampleFormat)] + (f.interleaved ? "/interleaved" : "/planar");
}

} // namespace

TEST(AudioConverter, RejectsFormatsNoDeviceCanHave)
{
    // Each entry breaks one limit: rate zero, no channels, too many channels, rate too high, rate
    // too low, then NaN, negative and infinite rates. NaN needs its own case because it compares
    // false with everything, so a plain "below minimum or above maximum" test would let it
    // through.
    const AudioFormat rejected[] = {
        {0, 2},    {48000, 0},        {48000, 64}, {384000, 2},
        {1000, 1}, {std::nan(""), 1}, {-48000, 1}, {std::numeric_limits<double>::infinity(), 1},
    };
    for (const auto& format : rejected)
        EXPECT_EQ(AudioConverter::create(format), nullptr) << describe(format);

    // Together with the rejected list this brackets the limits: 32 channels pass and 64 do not,
    // 192000 Hz passes and 384000 does not, 8000 Hz passes and 1000 does not.
    const AudioFormat accepted[] = {{192000, 32}, {8000, 1}, {44100, 2, SampleFormat::int32, false}};
    for (const auto& format : accepted)
        EXPECT_NE(AudioConverter::create(format), nullptr) << describe(format);
}

// At 16 kHz nothing is resampled, so the mix-down and quantisation can be checked exactly.
TEST(AudioConverter, AveragesChannelsInEveryLayout)
{
    struct Case {
        SampleFormat sampleFormat;
        bool interleaved;
        std::vector<std::vector<double>> channels; // in units of one output step
        std::vector<std::int16_t> expected;
    };
    // The third frame of the first case gives (7 + 0) / 2 = 3.5, expected as 4, and the float pair
    // -1 and -2 gives -1.5, expected as -2: the mean is rounded, not truncated. The full-scale
    // int32 pair shows that the sum of the channels must not wrap before it is divided.
    const Case cases[] = {
        {SampleFormat::int16, true, {{1000, -2000, 7}, {0, 0, 0}}, {500, -1000, 4}},
        {SampleFormat::int16, false, {{1000, -2000, 7}, {3000, 2000, 0}}, {2000, 0, 4}},
        {SampleFormat::int32, true, {{1000, 32767, -32768}, {3000, 32767, -32768}}, {2000, 32767, -32768}},
        {SampleFormat::int32, false, {{300, 0}, {0, 300}, {0, 0}}, {100, 100}},
        {SampleFormat::float32, true, {{1000, -1}, {-1000, -2}}, {0, -2}},
        {SampleFormat::float32, false, {{12000, 100}, {0, 200}, {0, 300}, {0, 400}}, {3000, 250}},
    };
    for (const auto& c : cases) {
        const AudioFormat format{16000, std::uint32_t(c.channels.size()), c.sampleFormat, c.interleaved};
        std::vector<std::vector<double>> scaled = c.channels;
        // Turns output steps into fractions of full scale. Dividing by a power of two is exact in
        // a double, so 1000 becomes 1000 / 32768 with no error and the results can be compared for
        // equality.
        for (auto& channel : scaled)
            for (auto& v : channel)
                v /= 32768.0;
        auto converter = AudioConverter::create(format);
        ASSERT_NE(converter, nullptr);
        EXPECT_EQ(convertWhole(*converter, Buffer::encode(format, scaled)), c.expected) << describe(format);
    }
}

TEST(AudioConverter, RoundsAndClipsToSixteenBits)
{
    const AudioFormat format{16000, 1, SampleFormat::float32};
    const double step = 1.0 / 32768;
    const std::vector<double> input = {0.6 * step, -0.6 * step, 100.4 * step, -100.7 * step, 1.0,      -1.0,
                                       3.0,        -3.0,        std::nan(""), INFINITY,      -INFINITY};
    // 0.6 of a step rounds to 1 and -100.7 steps to -101. Full scale 1.0 would be 32768, one more
    // than int16 holds, so it clips to 32767, while -1.0 fits exactly as -32768. NaN and both
    // infinities become silence, unlike the finite 3.0, which clips.
    const std::vector<std::int16_t> expected = {1, -1, 100, -101, 32767, -32768, 32767, -32768, 0, 0, 0};
    auto converter = AudioConverter::create(format);
    EXPECT_EQ(convertWhole(*converter, Buffer::encode(format, {input})), expected);
}

// Float samples beyond full scale (a broken driver, a hostile sound server) are clipped before
// the mix and the resampler: the recording is what a clipped microphone would give, and a burst
// of huge values neither overflows into the integer conversion nor silences what follows.
TEST(AudioConverter, ClipsFloatSamplesBeyondFullScaleBeforeResampling)
{
    const AudioFormat format{48000, 2, SampleFormat::float32, true};
    const std::size_t frames = 9600;
    // Signs alternate by index. The right channel takes the negated next entry, so both channels
    // have the same sign in every frame of the burst: at i = 2000 they are 3e38 and the largest
    // float, whose sum no longer fits a float. Clipping after the mix would therefore be too late.
    const float huge[] = {1e37f, -1e37f, 3e38f, -std::numeric_limits<float>::max(), 1.5f, -2.0f};
    auto left = sine(48000, 440, 0.6, frames);
    auto right = sine(48000, 250, 0.3, frames);
    auto clippedLeft = left;
    auto clippedRight = right;
    for (std::size_t i = 2000; i < 4000; ++i) { // 40 ms of garbage in both channels
        left[i] = huge[i % std::size(huge)];
        right[i] = -huge[(i + 1) % std::size(huge)];
        // The reference signal holds what a clipped sample should be, full scale with the sign
        // kept, so the two outputs must agree exactly.
        clippedLeft[i] = left[i] > 0 ? 1.0 : -1.0;
        clippedRight[i] = right[i] > 0 ? 1.0 : -1.0;
    }
    auto converter = AudioConverter::create(format);
    auto reference = AudioConverter::create(format);
    const auto out = convertWhole(*converter, Buffer::encode(format, {left, right}));
    const auto expected = convertWhole(*reference, Buffer::encode(format, {clippedLeft, clippedRight}));
    EXPECT_EQ(out, expected);
    // 9600 frames give at most 3200 samples, and the burst ends near sample 4000 / 3 = 1333. With
    // more than 2500 samples, the last 1000 begin after 1500 and so lie wholly behind the burst.
    ASSERT_GT(out.size(), 2500u);
    // The signal after the burst comes through at its own level (the mix peaks at 0.45).
    const auto [low, high] = std::minmax_element(out.end() - 1000, out.end());
    EXPECT_GT(*high, 0.3 * 32768);
    EXPECT_LT(*high, 0.5 * 32768);
    EXPECT_LT(*low, -0.3 * 32768);
}

TEST(AudioConverter, PassesSixteenKilohertzMonoThroughUnchanged)
{
    const AudioFormat format{16000, 1, SampleFormat::int16};
    std::vector<double> input;
    std::vector<std::int16_t> expected;
    // Steps of 97 from -32768 end at 32707, so the largest value, 32767, is added by hand after
    // the loop.
    for (int i = -32768; i < 32768; i += 97) {
        input.push_back(i / 32768.0);
        expected.push_back(std::int16_t(i));
    }
    input.push_back(32767 / 32768.0);
    expected.push_back(32767);
    auto converter = AudioConverter::create(format);
    EXPECT_EQ(convertWhole(*converter, Buffer::encode(format, {input})), expected);
}

// A signal in one channel keeps its frequency and comes out at amplitude / channels, whatever
// the device's layout; the length follows the rate ratio less the resampler's fixed delay.
TEST(AudioConverter, ResamplesAndMixesEveryNativeFormat)
{
    const AudioFormat formats[] = {
        {48000, 2, SampleFormat::float32, true}, {44100, 2, SampleFormat::int16, true},
        {48000, 2, SampleFormat::int32, false},  {96000, 1, SampleFormat::float32, true},
        {8000, 1, SampleFormat::int16, true},    {22050, 4, SampleFormat::float32, false},
        {192000, 6, SampleFormat::int32, true},
    };
    for (const auto& format : formats) {
        SCOPED_TRACE(describe(format));
        const auto frames = std::size_t(format.sampleRate); // one second
        std::vector<std::vector<double>> channels(format.channels, std::vector<double>(frames, 0.0));
        // Only the first channel carries the tone. The others stay silent, so mixing divides the
        // amplitude by the channel count: 0.8 in six channels comes out as about 0.133.
        channels[0] = sine(format.sampleRate, 440, 0.8, frames);
        auto converter = AudioConverter::create(format);
        ASSERT_NE(converter, nullptr);
        const auto out = convertWhole(*converter, Buffer::encode(format, channels));

        // The resampler holds back its filter delay (tens of milliseconds) until more input comes.
        EXPECT_LE(out.size(), 16000u);
        // 1200 samples are 75 ms at 16 kHz, the most the resampler may hold back here.
        EXPECT_GE(out.size(), 16000u - 1200);
        // Best fit of a 440 Hz sine over the steady part gives amplitude and purity.
        double sinSum = 0, cosSum = 0, energy = 0;
        std::size_t n = 0;
        // Skips the first 2000 samples, 125 ms, where the filter is still settling and would spoil
        // the fit.
        for (std::size_t i = 2000; i < out.size(); ++i, ++n) {
            const double phase = 2 * std::numbers::pi * 440 * double(i) / 16000;
            const double v = out[i] / 32768.0;
            sinSum += v * std::sin(phase);
            cosSum += v * std::cos(phase);
            energy += v * v;
        }
        // Correlating with both sine and cosine makes the result independent of the phase shift
        // the resampler adds. A pure tone of amplitude A gives a hypot of about A * n / 2, hence
        // the factor 2 / n.
        const double amplitude = 2 * std::hypot(sinSum, cosSum) / double(n);
        EXPECT_NEAR(amplitude, 0.8 / format.channels, 0.01);
        // A sine of amplitude A has energy A² / 2 per sample. What the output holds beyond that is
        // noise, distortion or aliasing, and may make up no more than 0.1 % of the whole.
        const double fitted = amplitude * amplitude / 2 * double(n);
        EXPECT_NEAR(energy, fitted, energy * 0.001);
    }
}

TEST(AudioConverter, OutputIsContinuousWhateverTheBufferSizes)
{
    const AudioFormat format{48000, 2, SampleFormat::float32, true};
    const std::size_t total = 48000;
    const auto left = sine(48000, 1000, 0.9, total);
    const auto right = sine(48000, 300, 0.5, total);
    auto whole = AudioConverter::create(format);
    const auto reference = convertWhole(*whole, Buffer::encode(format, {left, right}));

    // Mixes tiny, odd, large and empty buffers. The empty one does not move the position, so k has
    // to advance on every pass or the loop would never end.
    const std::size_t sizes[] = {1, 7, 4096, 333, 0, 2, 1001, 4095, 3, 8191};
    auto pieces = AudioConverter::create(format);
    std::vector<std::int16_t> joined;
    for (std::size_t at = 0, k = 0; at < total; ++k) {
        const std::size_t size = std::min(sizes[k % std::size(sizes)], total - at);
        std::vector<double> l(left.data() + at, left.data() + at + size);
        std::vector<double> r(right.data() + at, right.data() + at + size);
        ASSERT_TRUE(pieces->convert(Buffer::encode(format, {l, r}).view(), kUnlimited, joined));
        at += size;
    }
    // Sizes come first because the loop indexes both vectors. One step of rounding difference is
    // tolerated, but a lost or repeated sample would shift the tone and differ by far more.
    ASSERT_EQ(joined.size(), reference.size());
    for (std::size_t i = 0; i < joined.size(); ++i)
        ASSERT_LE(std::abs(joined[i] - reference[i]), 1) << "sample " << i;
}

TEST(AudioConverter, KeepsWhatDoesNotFitForTheNextBuffer)
{
    const AudioFormat format{44100, 1, SampleFormat::int16};
    const auto signal = sine(44100, 700, 0.5, 44100);
    auto whole = AudioConverter::create(format);
    const auto reference = convertWhole(*whole, Buffer::encode(format, {signal}));

    auto limited = AudioConverter::create(format);
    std::vector<std::int16_t> joined;
    // 441 frames are 10 ms and make about 160 samples, but only 100 may leave per call, so the
    // backlog grows by about 60 each time.
    for (std::size_t at = 0; at < signal.size(); at += 441) {
        std::vector<double> piece(signal.data() + at, signal.data() + std::min(at + 441, signal.size()));
        const std::size_t before = joined.size();
        ASSERT_TRUE(limited->convert(Buffer::encode(format, {piece}).view(), 100, joined));
        EXPECT_LE(joined.size() - before, 100u);
    }
    EXPECT_GT(limited->pendingSamples(), 0u);
    std::vector<std::int16_t> rest;
    // An empty buffer adds no input, so with unlimited capacity it hands over just the backlog.
    // Joined to the earlier output, it must equal the unlimited run exactly.
    ASSERT_TRUE(limited->convert(Buffer::encode(format, {{}}).view(), kUnlimited, rest));
    joined.insert(joined.end(), rest.begin(), rest.end());
    EXPECT_EQ(joined, reference);
}

TEST(AudioConverter, RefusesBuffersThatDoNotMatchItsFormat)
{
    const AudioFormat format{48000, 2, SampleFormat::float32, false};
    auto converter = AudioConverter::create(format);
    const auto good = Buffer::encode(format, {sine(48000, 440, 0.5, 480), sine(48000, 440, 0.5, 480)});

    // Each view is a copy of the good one with a single property changed, so a refusal can only
    // come from that property.
    auto otherRate = good.view();
    otherRate.format.sampleRate = 44100;
    auto otherKind = good.view();
    otherKind.format.sampleFormat = SampleFormat::int16;
    auto missingPlane = good.view();
    missingPlane.planes.pop_back();
    auto nullPlane = good.view();
    nullPlane.planes[1] = nullptr;

    for (const auto& bad : {otherRate, otherKind, missingPlane, nullPlane}) {
        std::vector<std::int16_t> out;
        EXPECT_FALSE(converter->convert(bad, kUnlimited, out));
        EXPECT_TRUE(out.empty());
    }
    // The same converter must still accept a matching buffer after four refusals.
    std::vector<std::int16_t> out;
    EXPECT_TRUE(converter->convert(good.view(), kUnlimited, out));
}
