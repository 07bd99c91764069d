#pragma once

#include "audio/AudioConverter.h"
#include "config/Error.h"
#include "platform/AudioInput.h"
#include "platform/Clock.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace velmora {

/// Records the default input for one utterance as PCM16 (16 kHz, mono, signed 16-bit
/// little-endian), keeps the whole recording, notes whether speech was heard and hands every
/// converted chunk to `onChunk`. One recorder per recording; never restarted after `stop`.
/// Create it with `std::make_shared`: the capture callback holds it weakly.
class AudioRecorder : public std::enable_shared_from_this<AudioRecorder> {
public:
    static constexpr std::uint32_t kTapFrames = 4096;
    static constexpr std::size_t kExtraCapacity = 64;
    /// Root mean square, as a fraction of full scale, that a chunk must exceed to count as speech.
    static constexpr double kSpeechThreshold = 0.012;
    /// Thirty seconds of PCM16; longer recordings simply grow.
    static constexpr std::size_t kReservedBytes = 30 * 32000;

    /// With a `clock`, the recorder also notes when it last heard speech.
    explicit AudioRecorder(std::shared_ptr<platform::AudioInput> input,
                           std::shared_ptr<platform::Clock> clock = nullptr);

    /// Called with every chunk on the capture thread, never under the recorder's lock. Set it
    /// before `start`; it must return quickly.
    std::function<void(const std::string& chunk)> onChunk;

    /// Opens the input and begins capture (main thread) without waiting for the sound system.
    /// Returns what fails at once: "Нет входного аудиоустройства", "Не удалось создать
    /// аудиоконвертер", or the input's own start error when it answers before this returns.
    /// Otherwise capture is starting, and `started` is called once, on any thread, with the
    /// input's answer, unless `stop` comes first.
    std::optional<Error> start(std::function<void(std::optional<Error>)> started = {});
    /// Whether the input has said that capture runs.
    bool running() const { return running_; }
    /// Ends capture and returns the whole recording (main thread). Safe to call more than once
    /// and without a successful `start`.
    std::string stop();
    bool voiced() const;
    /// The clock's time when the latest chunk that counts as speech arrived; nothing before
    /// the first one, or without a clock. Lets the owner notice a recording nobody speaks into.
    std::optional<double> lastVoicedAt() const;

    /// Converts one captured buffer and appends it (capture thread). Public so that callers
    /// that capture by other means can feed the same pipeline.
    void process(const platform::AudioBuffer& buffer);

private:
    std::shared_ptr<platform::AudioInput> input_;
    std::shared_ptr<platform::Clock> clock_;
    std::unique_ptr<AudioConverter> converter_; // set before the tap exists, then capture thread only
    std::vector<std::int16_t> samples_;         // capture thread scratch
    bool capturing_ = false;                    // main thread only (starting or running)
    std::atomic<bool> running_{false};
    struct PendingStart;
    std::shared_ptr<PendingStart> pending_; // main thread only

    mutable std::mutex lock_; // guards pcm_, voicedFlag_ and lastVoicedAt_ only
    std::string pcm_;
    bool voicedFlag_ = false;
    std::optional<double> lastVoicedAt_;
};

} // namespace velmora
