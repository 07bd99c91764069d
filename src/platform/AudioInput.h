#pragma once

#include "PlatformError.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velmora::platform {

enum class SampleFormat { float32, int16, int32 };

/// A device's native format. A rate of 0 or no channels means there is no input device.
struct AudioFormat {
    double sampleRate = 0;
    std::uint32_t channels = 0;
    SampleFormat sampleFormat = SampleFormat::float32;
    bool interleaved = true;
};

/// One captured buffer in the device's format. Interleaved: one plane holding
/// frames × channels samples; otherwise one plane per channel of `frames` samples.
/// The planes are valid only during the tap callback.
struct AudioBuffer {
    AudioFormat format;
    std::uint32_t frames = 0;
    std::vector<const void*> planes;
};

/// An input device the user can choose: the system's stable name for it and the description
/// that people read.
struct AudioSource {
    std::string id;
    std::string description;

    bool operator==(const AudioSource&) const = default;
};

/// The audio input ("engine" and its input node): the system's default input device unless
/// another one was selected. Main thread for every call but the tap callback and the start
/// completion, which run on a thread of the backend. No call waits for the sound system: a
/// press must never freeze the hotkey or the menu. One tap at a time: `installTap` replaces an
/// earlier one. After `stop` returns no tap callback and no start completion runs any more.
class AudioInput {
public:
    virtual ~AudioInput() = default;

    /// The format a recording of the device that `start` would use gets, from what the backend
    /// already knows.
    virtual AudioFormat inputFormat() = 0;
    virtual void installTap(std::uint32_t bufferFrames, const AudioFormat& format,
                            std::function<void(const AudioBuffer&)> block) = 0;
    virtual void removeTap() = 0;
    virtual void prepare() = 0;
    /// Starts capture without waiting. `completion` is called once, on any thread and possibly
    /// before `start` returns: with nothing once capture runs, else with the error whose
    /// description is shown after "Микрофон: ". A device that never answers never calls it; the
    /// caller keeps its own deadline.
    virtual void start(std::function<void(std::optional<PlatformError>)> completion) = 0;
    virtual void stop() = 0;

    /// The input devices a user can choose, in the system's order; never the monitors of
    /// outputs. Answers from what the backend already knows, without waiting for the system;
    /// empty while it cannot be asked.
    virtual std::vector<AudioSource> inputSources() = 0;
    /// `handler` is called, on any thread, whenever `inputSources` may have changed: a device
    /// came or went, the system's sound service came back. Replaces an earlier handler.
    virtual void setSourcesChangedHandler(std::function<void()> handler) = 0;
    /// The device that the next `inputFormat` and `start` use; "" is the system default at
    /// that moment. False when `id` names no device present now (as far as the backend knows):
    /// the default is used instead.
    virtual bool selectSource(const std::string& id) = 0;
};

} // namespace velmora::platform
