#pragma once

#include <functional>

namespace velmora::platform {

/// Microphone authorisation: 0 not determined, 1 restricted, 2 denied, 3 authorised.
inline constexpr int kMicNotDetermined = 0;
inline constexpr int kMicRestricted = 1;
inline constexpr int kMicDenied = 2;
inline constexpr int kMicAuthorized = 3;

/// The microphone permission. `authorizationStatus` on the main thread; `requestAccess`
/// prompts only while the status is 0 and calls the completion once, on any thread.
class Microphone {
public:
    virtual ~Microphone() = default;
    virtual int authorizationStatus() = 0;
    virtual void requestAccess(std::function<void(bool granted)> completion) = 0;
};

} // namespace velmora::platform
