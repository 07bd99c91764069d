#pragma once

#include "platform/Microphone.h"

#include <functional>
#include <mutex>
#include <vector>

namespace velmora::sim {

/// The microphone permission with a scripted status. A request is recorded and left waiting
/// until the test plays the user (or the system) with `answer`, which runs the waiting
/// completions on the test's thread.
class SimMicrophone : public platform::Microphone {
public:
    explicit SimMicrophone(platform::MicrophoneAccess status = platform::MicrophoneAccess::notAsked)
        : status_(status)
    {
    }

    platform::MicrophoneAccess access() override;
    void requestAccess(std::function<void(bool granted)> completion) override;

    void setStatus(platform::MicrophoneAccess status);
    /// Answers every waiting request with `granted`. A status still undetermined becomes
    /// authorised or denied, as a real prompt would leave it.
    void answer(bool granted);

    /// Requests made so far, and those of them still waiting for an answer.
    int requestCount() const;
    int pendingCount() const;

private:
    mutable std::mutex mutex_;
    platform::MicrophoneAccess status_;
    int requests_ = 0;
    std::vector<std::function<void(bool)>> pending_;
};

} // namespace velmora::sim
