#include "PulseAudioInput.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

#include <algorithm>
#include <cstring>

namespace velmora::linux_backend {

using platform::AudioFormat;
using platform::PlatformError;
using platform::SampleFormat;

namespace {

// What a recording asks for when the server cannot even be asked.
const AudioFormat kFallbackFormat{48000, 2, SampleFormat::float32, true};

PlatformError failure(int code, const std::string& what)
{
    return PlatformError{"PulseAudio", code, what + ": " + pa_strerror(code)};
}

pa_sample_format_t toPulse(SampleFormat format)
{
    switch (format) {
    case SampleFormat::int16:
        return PA_SAMPLE_S16NE;
    case SampleFormat::int32:
        return PA_SAMPLE_S32NE;
    case SampleFormat::float32:
        break;
    }
    return PA_SAMPLE_FLOAT32NE;
}

// Sources in other encodings (8-bit, 24-bit, big-endian) are read as float; the server converts.
SampleFormat fromPulse(pa_sample_format_t format)
{
    switch (format) {
    case PA_SAMPLE_S16NE:
        return SampleFormat::int16;
    case PA_SAMPLE_S32NE:
        return SampleFormat::int32;
    default:
        return SampleFormat::float32;
    }
}

std::size_t sampleBytes(SampleFormat format)
{
    return format == SampleFormat::int16 ? 2 : 4;
}

} // namespace

PulseAudioInput::PulseAudioInput() : connection_(PulseConnection::shared())
{
    PulseConnection::Lock lock(*connection_);
    connection_->setStateHandler(this, [this] { onConnectionState(); });
    connection_->connect();
}

PulseAudioInput::~PulseAudioInput()
{
    stop();
    removeTap();
    PulseConnection::Lock lock(*connection_);
    connection_->clearSourcesChangedHandler(this);
    connection_->clearStateHandler(this);
}

std::string PulseAudioInput::sourceToRecord() const
{
    // The chosen device while it is there (or while the list is not known yet), otherwise
    // whatever is the default at that moment: never a name remembered from an earlier
    // recording, since devices come and go.
    const auto& watch = connection_->sources();
    if (chosen_.empty() || (watch.listed() && !watch.native(chosen_)))
        return {};
    return chosen_;
}

AudioFormat PulseAudioInput::inputFormat()
{
    PulseConnection::Lock lock(*connection_);
    connection_->connect();
    sourceName_ = sourceToRecord();
    sourceChannelMap_.reset();
    const auto& watch = connection_->sources();
    // Before the server has told us its sources, a recording asks for a common format and the
    // server converts; `start` tells the user when there is no server at all.
    if (!connection_->ready() || !watch.listed())
        return kFallbackFormat;
    const PulseSourceWatch::Native* native = watch.native(sourceName_);
    if (!native)
        return watch.sources().empty() && !watch.native("") ? AudioFormat{} : kFallbackFormat;
    sourceChannelMap_ = native->map;
    return AudioFormat{double(native->spec.rate), native->spec.channels, fromPulse(native->spec.format),
                       true};
}

std::vector<platform::AudioSource> PulseAudioInput::inputSources()
{
    PulseConnection::Lock lock(*connection_);
    return connection_->sources().sources();
}

void PulseAudioInput::setSourcesChangedHandler(std::function<void()> handler)
{
    PulseConnection::Lock lock(*connection_);
    connection_->setSourcesChangedHandler(this, std::move(handler));
}

bool PulseAudioInput::selectSource(const std::string& id)
{
    PulseConnection::Lock lock(*connection_);
    chosen_ = id;
    // Without the server's list there is nothing to fall back to either, and `start` says why.
    const auto& watch = connection_->sources();
    return id.empty() || !connection_->ready() || !watch.listed() || watch.native(id) != nullptr;
}

void PulseAudioInput::installTap(std::uint32_t bufferFrames, const AudioFormat& format,
                                 std::function<void(const platform::AudioBuffer&)> block)
{
    PulseConnection::Lock lock(*connection_);
    tapFrames_ = std::max<std::uint32_t>(1, bufferFrames);
    tapFormat_ = format;
    tap_.swap(block);
    gathered_.clear();
}

void PulseAudioInput::removeTap()
{
    std::function<void(const platform::AudioBuffer&)> old;
    {
        PulseConnection::Lock lock(*connection_);
        old.swap(tap_);
    }
}

void PulseAudioInput::prepare()
{
    PulseConnection::Lock lock(*connection_);
    connection_->connect();
}

void PulseAudioInput::start(std::function<void(std::optional<PlatformError>)> completion)
{
    PulseConnection::Lock lock(*connection_);
    closeStream();
    starting_ = std::move(completion);
    connection_->connect();
    if (connection_->ready())
        openStream();
    else if (auto error = connection_->failure())
        answerStart(std::move(error));
    // Otherwise the connection is on its way; `onConnectionState` goes on from there.
}

void PulseAudioInput::onConnectionState()
{
    if (!starting_ || stream_)
        return;
    if (connection_->ready())
        openStream();
    else if (auto error = connection_->failure())
        answerStart(std::move(error));
}

void PulseAudioInput::answerStart(std::optional<PlatformError> error)
{
    if (error)
        closeStream();
    auto completion = std::move(starting_);
    starting_ = nullptr;
    if (completion)
        completion(std::move(error));
}

void PulseAudioInput::stop()
{
    PulseConnection::Lock lock(*connection_);
    starting_ = nullptr;
    closeStream();
}

bool PulseAudioInput::connected() const
{
    PulseConnection::Lock lock(*connection_);
    return connection_->ready();
}

std::string PulseAudioInput::defaultSource() const
{
    PulseConnection::Lock lock(*connection_);
    return connection_->sources().defaultSource();
}

std::optional<std::chrono::steady_clock::time_point> PulseAudioInput::firstSampleTime() const
{
    PulseConnection::Lock lock(*connection_);
    return firstSample_;
}

void PulseAudioInput::openStream()
{
    pa_sample_spec spec{toPulse(tapFormat_.sampleFormat), static_cast<std::uint32_t>(tapFormat_.sampleRate),
                        static_cast<std::uint8_t>(std::min<std::uint32_t>(tapFormat_.channels, 255))};
    if (tapFormat_.channels > PA_CHANNELS_MAX || tapFormat_.sampleRate != double(spec.rate) ||
        !pa_sample_spec_valid(&spec)) {
        answerStart(failure(PA_ERR_INVALID, "Не удалось открыть поток записи"));
        return;
    }

    pa_channel_map fallbackMap;
    const pa_channel_map* map = nullptr;
    if (sourceChannelMap_ && sourceChannelMap_->channels == spec.channels)
        map = &*sourceChannelMap_;
    else if (pa_channel_map_init_extend(&fallbackMap, spec.channels, PA_CHANNEL_MAP_DEFAULT))
        map = &fallbackMap;

    pa_context* context = connection_->context();
    stream_ = pa_stream_new(context, "Диктовка", &spec, map);
    if (!stream_) {
        answerStart(failure(pa_context_errno(context), "Не удалось открыть поток записи"));
        return;
    }
    pa_stream_set_state_callback(
        stream_, [](pa_stream*, void* self) { static_cast<PulseAudioInput*>(self)->onStreamState(); }, this);
    pa_stream_set_read_callback(
        stream_,
        [](pa_stream*, std::size_t, void* self) { static_cast<PulseAudioInput*>(self)->onReadable(); }, this);

    // Small fragments: the first words reach the recorder without waiting for a big server buffer.
    pa_buffer_attr attr;
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(10 * PA_USEC_PER_MSEC, &spec));
    const char* device = sourceName_.empty() ? nullptr : sourceName_.c_str();
    gathered_.clear();
    firstSample_.reset();
    // Not moved elsewhere when the device goes: the recording ends with it, keeping what was
    // heard, rather than going on quietly with another microphone.
    if (pa_stream_connect_record(
            stream_, device, &attr,
            static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE)) < 0) {
        answerStart(failure(pa_context_errno(context), "Не удалось открыть поток записи"));
    }
    // The stream's state callback answers the start once the server has.
}

void PulseAudioInput::onStreamState()
{
    const auto state = pa_stream_get_state(stream_);
    connection_->signal();
    if (!starting_)
        return; // a stream that fails while recording ends the capture quietly
    if (state == PA_STREAM_READY) {
        answerStart(std::nullopt);
        return;
    }
    if (state != PA_STREAM_FAILED && state != PA_STREAM_TERMINATED)
        return;
    const int code = pa_context_errno(connection_->context());
    if (code == PA_ERR_NOENTITY)
        answerStart(failure(code, "Источник звука «" + sourceName_ + "» недоступен"));
    else
        answerStart(failure(code, "Не удалось открыть поток записи"));
}

void PulseAudioInput::closeStream()
{
    gathered_.clear();
    if (!stream_)
        return;
    // With the callbacks gone and the loop locked, no read (hence no tap) can follow.
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    const auto state = pa_stream_get_state(stream_);
    if (state == PA_STREAM_CREATING || state == PA_STREAM_READY)
        pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
}

void PulseAudioInput::onReadable()
{
    while (stream_) {
        const std::size_t readable = pa_stream_readable_size(stream_);
        if (readable == 0 || readable == static_cast<std::size_t>(-1))
            return;
        const void* data = nullptr;
        std::size_t size = 0;
        if (pa_stream_peek(stream_, &data, &size) < 0 || size == 0)
            return;
        if (!firstSample_)
            firstSample_ = std::chrono::steady_clock::now();
        if (data) {
            append(static_cast<const unsigned char*>(data), size);
        } else {
            // A hole in the server's buffer: keep time running with silence.
            gathered_.resize(gathered_.size() + size, 0);
        }
        pa_stream_drop(stream_);
        deliverFullBuffers();
    }
}

void PulseAudioInput::append(const unsigned char* bytes, std::size_t count)
{
    gathered_.insert(gathered_.end(), bytes, bytes + count);
}

void PulseAudioInput::deliverFullBuffers()
{
    const std::size_t sample = sampleBytes(tapFormat_.sampleFormat);
    const std::size_t channels = tapFormat_.channels;
    const std::size_t frameBytes = sample * channels;
    const std::size_t bufferBytes = frameBytes * tapFrames_;
    if (bufferBytes == 0)
        return;
    std::size_t offset = 0;
    while (gathered_.size() - offset >= bufferBytes) {
        const unsigned char* base = gathered_.data() + offset;
        offset += bufferBytes;
        if (!tap_)
            continue;
        platform::AudioBuffer buffer{tapFormat_, tapFrames_, {}};
        if (tapFormat_.interleaved || channels == 1) {
            buffer.planes.push_back(base);
        } else {
            planes_.resize(channels);
            for (std::size_t c = 0; c < channels; ++c) {
                planes_[c].resize(tapFrames_ * sample);
                for (std::size_t i = 0; i < tapFrames_; ++i)
                    std::memcpy(planes_[c].data() + i * sample, base + i * frameBytes + c * sample, sample);
                buffer.planes.push_back(planes_[c].data());
            }
        }
        auto tap = tap_; // the tap may replace itself
        tap(buffer);
        if (!stream_) // the tap ended the recording
            return;
    }
    gathered_.erase(gathered_.begin(), gathered_.begin() + static_cast<std::ptrdiff_t>(offset));
}

} // namespace velmora::linux_backend
