#pragma once

#include "platform/AudioInput.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct soxr;

namespace velmora {

/// Turns captured buffers of one native format into PCM16 samples: 16 kHz, mono, signed 16-bit.
/// Channels are averaged into one; the resampler (libsoxr, high quality, no dither) keeps its
/// history from one buffer to the next and is never flushed, so the output of a recording is
/// one continuous signal however the input was cut. Capture thread only.
class AudioConverter {
public:
    static constexpr double kOutputRate = 16000;
    /// Native formats outside these bounds are garbage from a broken driver, not a device.
    static constexpr std::uint32_t kMaxChannels = 32;
    static constexpr double kMinInputRate = 4000;
    static constexpr double kMaxInputRate = 192000;

    /// A converter from `input`, or nullptr when that format cannot be converted.
    static std::unique_ptr<AudioConverter> create(const platform::AudioFormat& input);
    ~AudioConverter();
    AudioConverter(const AudioConverter&) = delete;
    AudioConverter& operator=(const AudioConverter&) = delete;

    static bool supports(const platform::AudioFormat& input);

    /// Feeds one buffer and appends to `out` at most `capacity` converted samples. Samples that
    /// do not fit stay here and come first next time. Returns false, feeding nothing, when the
    /// buffer does not match the format the converter was made for.
    bool convert(const platform::AudioBuffer& buffer, std::size_t capacity, std::vector<std::int16_t>& out);

    /// Converted samples waiting for room in a later call.
    std::size_t pendingSamples() const { return pending_.size(); }

private:
    explicit AudioConverter(const platform::AudioFormat& input);

    bool matches(const platform::AudioBuffer& buffer) const;
    void mixDown(const platform::AudioBuffer& buffer, std::size_t firstFrame, std::size_t frames);
    bool resample();
    void quantise(const float* samples, std::size_t count);

    platform::AudioFormat format_;
    soxr* resampler_ = nullptr; // absent when the input already runs at 16 kHz
    std::vector<float> mono_;
    std::vector<float> resampled_;
    std::vector<std::int16_t> pending_;
};

} // namespace velmora
