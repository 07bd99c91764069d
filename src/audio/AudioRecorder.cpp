/*
 * Carries one capture from the opened input to the finished recording. `start` makes the
 * converter, installs the tap and only then starts the input; from there each captured buffer goes
 * through `process`, which converts it, measures its loudness and appends its bytes to `pcm_`.
 * `stop` takes the tap off and returns what has gathered. `running_` is atomic because the input's
 * answer may set it away from the main thread.
 */
#include "AudioRecorder.h"

#include <cmath>

namespace velmora {

// The input's answer may come on its own thread, before or after `start` returns; whoever
// comes second acts on it.
struct AudioRecorder::PendingStart {
    std::mutex mutex;
    bool returned = false;
    bool answered = false;
    std::optional<platform::PlatformError> error;
    // Filled only when `start` returns before the answer; `stop` empties it, so a late answer then
    // finds nothing to call.
    std::function<void(std::optional<Error>)> started;
};

AudioRecorder::AudioRecorder(std::shared_ptr<platform::AudioInput> input,
                             std::shared_ptr<platform::Clock> clock)
    : input_(std::move(input)), clock_(std::move(clock))
{
}

std::optional<Error> AudioRecorder::start(std::function<void(std::optional<Error>)> started)
{
    // A second start while capturing would swap the converter under the capture thread.
    if (capturing_)
        return std::nullopt;
    // Each failure return below leaves `capturing_` false, so a later `stop` does not touch the
    // input.
    if (!input_)
        return Error(KivoError{"Нет входного аудиоустройства", KivoError::Code::noInputDevice});
    const platform::AudioFormat format = input_->inputFormat();
    // Written as a negated comparison so that a NaN rate is refused too; `sampleRate <= 0` would
    // let it through.
    if (!(format.sampleRate > 0) || format.channels == 0)
        return Error(KivoError{"Нет входного аудиоустройства", KivoError::Code::noInputDevice});
    auto converter = AudioConverter::create(format);
    if (!converter)
        return Error(KivoError{"Не удалось создать аудиоконвертер", KivoError::Code::noConverter});
    converter_ = std::move(converter);
    // Room for a typical dictation up front, so that the capture thread does not keep moving
    // a growing recording (under the lock) while the user speaks.
    {
        std::lock_guard guard(lock_);
        pcm_.reserve(kReservedBytes);
    }

    std::weak_ptr<AudioRecorder> weak = weak_from_this();
    // The weak pointer avoids a cycle: the recorder owns the input, and the input holds this
    // callback.
    input_->installTap(kTapFrames, format, [weak](const platform::AudioBuffer& buffer) {
        if (auto self = weak.lock())
            self->process(buffer);
    });
    input_->prepare();
    auto pending = std::make_shared<PendingStart>();
    // `pending` is shared, so its mutex still exists if the answer arrives after the recorder is
    // gone.
    input_->start([pending, weak](std::optional<platform::PlatformError> error) {
        std::function<void(std::optional<Error>)> notify;
        {
            std::lock_guard guard(pending->mutex);
            if (pending->answered)
                return;
            pending->answered = true;
            pending->error = error;
            // The answer beat the end of `start`, which will find it stored here and act on it
            // itself.
            if (!pending->returned)
                return;
            // Taken out under the mutex but called after it is released: a callback that calls
            // `stop` would otherwise deadlock on the same mutex.
            notify.swap(pending->started);
        }
        if (auto self = weak.lock(); self && !error)
            self->running_ = true;
        if (notify)
            notify(error ? std::optional<Error>(Error(*error)) : std::nullopt);
    });
    {
        std::lock_guard guard(pending->mutex);
        pending->returned = true;
        if (pending->answered && pending->error) {
            // Nothing of a failed recording may keep calling into it.
            input_->removeTap();
            return Error(*pending->error);
        }
        if (pending->answered)
            running_ = true;
        else
            pending->started = std::move(started);
    }
    pending_ = std::move(pending);
    capturing_ = true;
    return std::nullopt;
}

std::string AudioRecorder::stop()
{
    // Only a recorder that opened the input closes it: the input outlives every recorder.
    if (capturing_) {
        if (pending_) {
            std::lock_guard guard(pending_->mutex);
            pending_->started = nullptr;
        }
        input_->removeTap();
        input_->stop();
        capturing_ = false;
        running_ = false;
    }
    std::lock_guard guard(lock_);
    // A copy, not a move, so a repeated `stop` returns the same recording.
    return pcm_;
}

bool AudioRecorder::voiced() const
{
    std::lock_guard guard(lock_);
    return voicedFlag_;
}

std::optional<double> AudioRecorder::lastVoicedAt() const
{
    std::lock_guard guard(lock_);
    return lastVoicedAt_;
}

void AudioRecorder::process(const platform::AudioBuffer& buffer)
{
    // Has to come before the capacity is worked out, which divides by the buffer's sample rate.
    if (!converter_ || buffer.frames == 0 || !AudioConverter::supports(buffer.format))
        return;
    // 4096 frames at 48 kHz make 1365.33 samples, cut to 1365, plus 64 spare gives 1429. The spare
    // room takes up the lost fraction and samples left over from earlier buffers.
    const auto capacity = static_cast<std::size_t>(static_cast<double>(buffer.frames) *
                                                   (AudioConverter::kOutputRate / buffer.format.sampleRate)) +
                          kExtraCapacity;
    samples_.clear();
    if (!converter_->convert(buffer, capacity, samples_) || samples_.empty())
        return;

    double sum = 0;
    std::string chunk(samples_.size() * 2, '\0');
    for (std::size_t i = 0; i < samples_.size(); ++i) {
        const double scaled = samples_[i] / 32768.0;
        sum += scaled * scaled;
        // The unsigned form makes the shift well defined for negative samples: -2 becomes 0xFFFE
        // and is stored as FE, then FF.
        const auto bits = static_cast<std::uint16_t>(samples_[i]);
        chunk[2 * i] = static_cast<char>(bits & 0xff);
        chunk[2 * i + 1] = static_cast<char>(bits >> 8);
    }
    // The threshold is about 393 of 32768: a chunk holding a steady 400 counts as speech (0.0122),
    // one at 390 does not (0.0119). `samples_` is not empty here, so the division is sound.
    const bool loud = std::sqrt(sum / static_cast<double>(samples_.size())) > kSpeechThreshold;
    const std::optional<double> heardAt = loud && clock_ ? std::optional(clock_->now()) : std::nullopt;

    {
        std::lock_guard guard(lock_);
        pcm_ += chunk;
        if (loud)
            voicedFlag_ = true;
        // A quiet chunk leaves the earlier time standing.
        if (heardAt)
            lastVoicedAt_ = heardAt;
    }
    // Runs after the lock is released, so the handler may call `voiced` or `lastVoicedAt`, which
    // take that lock.
    if (onChunk)
        onChunk(chunk);
}

} // namespace velmora
