/*
 * Holds permission requests under one mutex and completes them in request order once an answer
 * comes, after the status has been settled.
 */
#include "SimMicrophone.h"

namespace velmora::sim {

platform::MicrophoneAccess SimMicrophone::access()
{
    std::lock_guard guard(mutex_);
    return status_;
}

void SimMicrophone::requestAccess(std::function<void(bool granted)> completion)
{
    std::lock_guard guard(mutex_);
    ++requests_;
    pending_.push_back(std::move(completion));
}

void SimMicrophone::setStatus(platform::MicrophoneAccess status)
{
    std::lock_guard guard(mutex_);
    status_ = status;
}

void SimMicrophone::answer(bool granted)
{
    std::vector<std::function<void(bool)>> waiting;
    {
        std::lock_guard guard(mutex_);
        // Only an undecided status changes: if it is already denied, answer(true) passes true to
        // the completions while access() stays denied.
        if (status_ == platform::MicrophoneAccess::notAsked)
            status_ = granted ? platform::MicrophoneAccess::granted : platform::MicrophoneAccess::denied;
        // Taking the whole list answers each request once; a request made inside a completion
        // waits for the next answer.
        waiting.swap(pending_);
    }
    // Outside the lock: a completion may well ask for the status again.
    for (auto& completion : waiting)
        if (completion)
            completion(granted);
}

int SimMicrophone::requestCount() const
{
    std::lock_guard guard(mutex_);
    return requests_;
}

int SimMicrophone::pendingCount() const
{
    std::lock_guard guard(mutex_);
    return static_cast<int>(pending_.size());
}

} // namespace velmora::sim
