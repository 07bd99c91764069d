#include "AudioConverter.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velmora {

namespace {

using platform::SampleFormat;

// Buffers are worked through in slices so that an oversized buffer costs no oversized memory.
constexpr std::size_t kSliceFrames = 4096;

template <typename Sample> float toFloat(Sample sample);
// A float sample outside full scale is garbage from the device, not a louder signal: clipped to
// [-1, 1] it can neither overflow the mix or the resampler's filter (which turns huge values into
// infinities and NaN) nor reach the conversion to integers out of range. NaN and infinities
// become silence; one of them would poison the resampler's history for the rest of the recording.
template <> float toFloat<float>(float sample)
{
    if (sample >= -1.0f && sample <= 1.0f)
        return sample;
    if (std::isnan(sample) || std::isinf(sample))
        return 0.0f;
    return sample > 0 ? 1.0f : -1.0f;
}
template <> float toFloat<std::int16_t>(std::int16_t sample)
{
    return static_cast<float>(sample) * (1.0f / 32768.0f);
}
template <> float toFloat<std::int32_t>(std::int32_t sample)
{
    return static_cast<float>(static_cast<double>(sample) * (1.0 / 2147483648.0));
}

template <typename Sample>
void mixSlice(const platform::AudioBuffer& buffer, std::size_t first, std::size_t frames, float* out)
{
    const std::size_t channels = buffer.format.channels;
    const float scale = 1.0f / static_cast<float>(channels);
    if (buffer.format.interleaved || channels == 1) {
        const auto* samples = static_cast<const Sample*>(buffer.planes[0]) + first * channels;
        if (channels == 1) {
            for (std::size_t i = 0; i < frames; ++i)
                out[i] = toFloat(samples[i]);
            return;
        }
        if (channels == 2) { // the usual case, worth a loop the compiler can see through
            for (std::size_t i = 0; i < frames; ++i)
                out[i] = (toFloat(samples[2 * i]) + toFloat(samples[2 * i + 1])) * 0.5f;
            return;
        }
        for (std::size_t i = 0; i < frames; ++i) {
            float sum = 0;
            for (std::size_t c = 0; c < channels; ++c)
                sum += toFloat(samples[i * channels + c]);
            out[i] = sum * scale;
        }
        return;
    }
    std::fill(out, out + frames, 0.0f);
    for (std::size_t c = 0; c < channels; ++c) {
        const auto* samples = static_cast<const Sample*>(buffer.planes[c]) + first;
        for (std::size_t i = 0; i < frames; ++i)
            out[i] += toFloat(samples[i]);
    }
    for (std::size_t i = 0; i < frames; ++i)
        out[i] *= scale;
}

} // namespace

bool AudioConverter::supports(const platform::AudioFormat& input)
{
    return std::isfinite(input.sampleRate) && input.sampleRate >= kMinInputRate &&
           input.sampleRate <= kMaxInputRate && input.channels >= 1 && input.channels <= kMaxChannels;
}

std::unique_ptr<AudioConverter> AudioConverter::create(const platform::AudioFormat& input)
{
    if (!supports(input))
        return nullptr;
    std::unique_ptr<AudioConverter> converter(new AudioConverter(input));
    if (input.sampleRate == kOutputRate)
        return converter;

    // Channels are mixed before resampling: the mix is linear, and one channel is cheaper.
    soxr_error_t error = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    converter->resampler_ = soxr_create(input.sampleRate, kOutputRate, 1, &error, &io, &quality, &runtime);
    if (error || !converter->resampler_)
        return nullptr;
    return converter;
}

AudioConverter::AudioConverter(const platform::AudioFormat& input) : format_(input) {}

AudioConverter::~AudioConverter()
{
    if (resampler_)
        soxr_delete(resampler_);
}

bool AudioConverter::matches(const platform::AudioBuffer& buffer) const
{
    const auto& f = buffer.format;
    if (f.sampleRate != format_.sampleRate || f.channels != format_.channels ||
        f.sampleFormat != format_.sampleFormat)
        return false;
    const bool planar = !f.interleaved && f.channels > 1;
    const std::size_t needed = planar ? f.channels : 1;
    if (buffer.planes.size() < needed)
        return false;
    return std::all_of(buffer.planes.begin(), buffer.planes.begin() + static_cast<std::ptrdiff_t>(needed),
                       [](const void* plane) { return plane != nullptr; });
}

bool AudioConverter::convert(const platform::AudioBuffer& buffer, std::size_t capacity,
                             std::vector<std::int16_t>& out)
{
    if (!matches(buffer))
        return false;
    for (std::size_t first = 0; first < buffer.frames; first += kSliceFrames) {
        mixDown(buffer, first, std::min<std::size_t>(kSliceFrames, buffer.frames - first));
        if (!resampler_)
            quantise(mono_.data(), mono_.size());
        else if (!resample())
            return false;
    }

    // What is left over is normally a few samples, so moving it to the front is cheap.
    const auto count = static_cast<std::ptrdiff_t>(std::min(capacity, pending_.size()));
    out.insert(out.end(), pending_.begin(), pending_.begin() + count);
    pending_.erase(pending_.begin(), pending_.begin() + count);
    return true;
}

void AudioConverter::mixDown(const platform::AudioBuffer& buffer, std::size_t first, std::size_t frames)
{
    mono_.resize(frames);
    switch (format_.sampleFormat) {
    case SampleFormat::float32:
        mixSlice<float>(buffer, first, frames, mono_.data());
        break;
    case SampleFormat::int16:
        mixSlice<std::int16_t>(buffer, first, frames, mono_.data());
        break;
    case SampleFormat::int32:
        mixSlice<std::int32_t>(buffer, first, frames, mono_.data());
        break;
    }
}

bool AudioConverter::resample()
{
    const double ratio = kOutputRate / format_.sampleRate;
    resampled_.resize(static_cast<std::size_t>(std::ceil(static_cast<double>(mono_.size()) * ratio)) + 256);
    std::size_t consumed = 0;
    for (;;) {
        std::size_t used = 0;
        std::size_t produced = 0;
        // A non-null input, even an empty one, keeps the stream open: soxr flushes only on null.
        const float* input = mono_.data() + consumed;
        if (soxr_process(resampler_, input, mono_.size() - consumed, &used, resampled_.data(),
                         resampled_.size(), &produced))
            return false;
        consumed += used;
        quantise(resampled_.data(), produced);
        if (consumed == mono_.size() && produced < resampled_.size())
            return true;
        if (used == 0 && produced == 0) // a resampler that takes nothing must not hang capture
            return false;
    }
}

void AudioConverter::quantise(const float* samples, std::size_t count)
{
    const std::size_t start = pending_.size();
    pending_.resize(start + count);
    std::int16_t* out = pending_.data() + start;
    for (std::size_t i = 0; i < count; ++i) {
        // Round half away from zero; in double, so that 0.49999997 does not round up.
        const double scaled = std::clamp(static_cast<double>(samples[i]) * 32768.0, -32768.0, 32767.0);
        out[i] = static_cast<std::int16_t>(static_cast<int>(scaled + std::copysign(0.5, scaled)));
    }
}

} // namespace velmora
