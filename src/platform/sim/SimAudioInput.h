#pragma once

#include "platform/AudioInput.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velmora::sim {

/// A scripted input device. The test chooses the native format (a rate of 0 or no channels is
/// "no device"), an error for `start` (answered at once, or when the test says), and feeds buffers of any
/// format and size, either synchronously on its own thread or through a capture thread of the fake's own.
/// Every call of the interface is recorded. As with a real device, no tap callback runs once `stop` or
/// `removeTap` has returned, and buffers are delivered only while started.
class SimAudioInput : public platform::AudioInput {
public:
    /// Samples of one buffer, owned, in any layout the interface allows.
    struct Buffer {
        platform::AudioFormat format;
        std::uint32_t frames = 0;
        std::vector<std::vector<unsigned char>> planes;

        /// Encodes one vector of samples in [-1, 1] per channel into `format` (integers are
        /// rounded to the nearest step); all channels must have the same length.
        static Buffer encode(const platform::AudioFormat& format,
                             const std::vector<std::vector<double>>& channels);
        platform::AudioBuffer view() const;
    };

    SimAudioInput() = default;
    explicit SimAudioInput(platform::AudioFormat format) : format_(format) {}
    ~SimAudioInput() override;

    void setInputFormat(platform::AudioFormat format);
    void setStartError(std::optional<platform::PlatformError> error);
    /// While deferred, `start` answers only when the test calls `answerStart`, as a sound
    /// server that is slow or stopped would.
    void setStartDeferred(bool deferred);
    /// Answers the pending `start` (capture runs unless `error`); false when none is pending.
    bool answerStart(std::optional<platform::PlatformError> error = std::nullopt);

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

    /// The devices offered now; calls the change handler, as a device plugged in or out would.
    void setSources(std::vector<platform::AudioSource> sources);
    /// What the last `selectSource` asked for ("" for the system default).
    std::string selectedSource() const;

    /// Delivers one buffer to the tap on the calling thread; false when it was not delivered
    /// (no tap, or not started).
    bool feed(const Buffer& buffer);
    bool feed(const platform::AudioBuffer& buffer);
    /// Queues buffers for the fake's capture thread, which delivers them in order while started
    /// and drops them otherwise. With `repeat`, the list goes round until `stop`.
    void feedOnCaptureThread(std::vector<Buffer> buffers, bool repeat = false);
    /// Blocks until the capture thread has handled everything queued (not for `repeat`).
    void waitUntilIdle();

    /// Names of the interface calls so far, in order ("inputFormat", "installTap", …).
    std::vector<std::string> calls() const;
    bool hasTap() const;
    bool running() const;
    std::uint32_t tapFrames() const;
    platform::AudioFormat tapFormat() const;
    /// Buffers handed to a tap so far, from any thread.
    std::size_t delivered() const;

private:
    void record(const char* name);
    std::optional<platform::PlatformError> startError() const;
    void answer(std::function<void(std::optional<platform::PlatformError>)> completion,
                std::optional<platform::PlatformError> error);
    bool deliver(const platform::AudioBuffer& buffer);
    void captureLoop();

    mutable std::mutex mutex_; // script, records and queue
    platform::AudioFormat format_;
    std::optional<platform::PlatformError> startError_;
    bool deferred_ = false;
    std::function<void(std::optional<platform::PlatformError>)> pendingStart_;
    std::vector<std::string> calls_;
    std::uint32_t tapFrames_ = 0;
    platform::AudioFormat tapFormat_;
    bool running_ = false;
    std::vector<platform::AudioSource> sources_;
    std::string selected_;
    std::function<void()> sourcesChanged_;

    // Held while a tap runs, so that stop and removeTap wait for a callback in progress.
    mutable std::mutex tapMutex_;
    std::function<void(const platform::AudioBuffer&)> tap_;
    bool tapRunning_ = false; // guarded by tapMutex_, mirrors running_ for delivery
    std::size_t delivered_ = 0;

    std::condition_variable queueChanged_;
    std::deque<Buffer> queue_;
    bool repeat_ = false;
    bool busy_ = false;
    bool quit_ = false;
    std::thread captureThread_;
};

} // namespace velmora::sim
