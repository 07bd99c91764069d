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
    explicit SimMicrophone(int status = platform::kMicNotDetermined) : status_(status) {}

    int authorizationStatus() override;
    void requestAccess(std::function<void(bool granted)> completion) override;

    void setStatus(int status);
    /// Answers every waiting request with `granted`. A status still undetermined becomes
    /// authorised or denied, as a real prompt would leave it.
    void answer(bool granted);

    /// Requests made so far, and those of them still waiting for an answer.
    int requestCount() const;
    int pendingCount() const;

private:
    mutable std::mutex mutex_;
    int status_;
    int requests_ = 0;
    std::vector<std::function<void(bool)>> pending_;
};

} // namespace velmora::sim
