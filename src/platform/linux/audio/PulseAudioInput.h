#pragma once

#include "PulseConnection.h"
#include "platform/AudioInput.h"

#include <pulse/channelmap.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct pa_stream;

namespace velmora::linux_backend {

/// The chosen PulseAudio source, else the one that is the default when recording starts (the
/// same on PipeWire's PulseAudio layer), recorded in its own sample spec as last listed by the
/// server. No call waits for the server: `start` answers from the loop thread once the stream
/// runs or fails, so a stopped server cannot freeze the caller. PulseAudio hands over
/// fragments of any size; they are gathered into buffers of exactly the tap's size before the
/// tap sees them. The tap runs on the connection's loop thread, and since it runs only with the
/// loop locked, `stop` and `removeTap` (which take that lock) return only once no tap runs and
/// none will. A source that disappears while recording ends the capture quietly: what was
/// recorded stays with the recorder and `stop` still returns at once.
class PulseAudioInput : public platform::AudioInput {
public:
    PulseAudioInput();
    ~PulseAudioInput() override;

    /// The format of the source a recording would use, as last listed. Without a source the rate
    /// is 0. Before the list is known (no server, or not yet connected) this is a common format
    /// that the server converts to, so that `start` can tell the user why there is none.
    platform::AudioFormat inputFormat() override;
    void installTap(std::uint32_t bufferFrames, const platform::AudioFormat& format,
                    std::function<void(const platform::AudioBuffer&)> block) override;
    void removeTap() override;
    void prepare() override;
    void start(std::function<void(std::optional<platform::PlatformError>)> completion) override;
    void stop() override;
    std::vector<platform::AudioSource> inputSources() override;
    void setSourcesChangedHandler(std::function<void()> handler) override;
    bool selectSource(const std::string& id) override;

    /// Whether the connection to the sound server is up now: a press would not wait for it.
    bool connected() const;
    /// The server's default source as this connection last heard of it; a press records it
    /// unless another source is chosen.
    std::string defaultSource() const;

    /// When the current recording received its first samples from the server, if it has.
    std::optional<std::chrono::steady_clock::time_point> firstSampleTime() const;

private:
    /// The chosen source's name, or "" for the server's default at the moment of recording.
    std::string sourceToRecord() const;
    void openStream();
    void onStreamState();
    void onConnectionState();
    /// Calls the pending start's completion once; an error closes the stream.
    void answerStart(std::optional<platform::PlatformError> error);
    void closeStream();
    void onReadable();
    void append(const unsigned char* bytes, std::size_t count);
    void deliverFullBuffers();

    std::shared_ptr<PulseConnection> connection_;
    // Everything below is guarded by the connection's loop lock.
    std::string chosen_;     // "" = the system default
    std::string sourceName_; // "" = the server's default
    std::function<void(std::optional<platform::PlatformError>)> starting_;
    std::optional<pa_channel_map> sourceChannelMap_;
    std::function<void(const platform::AudioBuffer&)> tap_;
    std::uint32_t tapFrames_ = 4096;
    platform::AudioFormat tapFormat_;
    pa_stream* stream_ = nullptr;
    std::vector<unsigned char> gathered_;
    std::vector<std::vector<unsigned char>> planes_; // for taps that want one plane per channel
    std::optional<std::chrono::steady_clock::time_point> firstSample_;
};

} // namespace velmora::linux_backend
