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
/// same on PipeWire's PulseAudio layer), recorded in its own sample spec. PulseAudio hands over
/// fragments of any size; they are gathered into buffers of exactly the tap's size before the
/// tap sees them. The tap runs on the connection's loop thread, and since it runs only with the
/// loop locked, `stop` and `removeTap` (which take that lock) return only once no tap runs and
/// none will. A source that disappears while recording ends the capture quietly: what was
/// recorded stays with the recorder and `stop` still returns at once.
class PulseAudioInput : public platform::AudioInput {
public:
    PulseAudioInput();
    ~PulseAudioInput() override;

    /// The default source's format. Without a source the rate is 0. Without a server at all
    /// this is the format a recording would ask for, so that `start` can tell the user why.
    platform::AudioFormat inputFormat() override;
    void installTap(std::uint32_t bufferFrames, const platform::AudioFormat& format,
                    std::function<void(const platform::AudioBuffer&)> block) override;
    void removeTap() override;
    void prepare() override;
    std::optional<platform::PlatformError> start() override;
    void stop() override;
    std::vector<platform::AudioSource> inputSources() override;
    void setSourcesChangedHandler(std::function<void()> handler) override;
    bool selectSource(const std::string& id) override;

    /// Whether the connection to the sound server is up now: a press would not wait for it.
    bool connected() const;

    /// When the current recording received its first samples from the server, if it has.
    std::optional<std::chrono::steady_clock::time_point> firstSampleTime() const;

private:
    struct SourceInfo;
    std::optional<SourceInfo> sourceInfo(const std::string& name);
    std::optional<SourceInfo> sourceToRecord();
    /// `chosen` if the server has it, else (with `orDefault`) the current default source.
    std::optional<SourceInfo> findSource(const std::string& chosen, bool orDefault);
    std::optional<platform::PlatformError> openStream();
    void closeStream();
    void onReadable();
    void append(const unsigned char* bytes, std::size_t count);
    void deliverFullBuffers();

    std::shared_ptr<PulseConnection> connection_;
    // Everything below is guarded by the connection's loop lock.
    std::string chosen_; // "" = the system default
    std::string sourceName_;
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
