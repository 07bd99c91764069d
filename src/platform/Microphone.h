#pragma once

#include <functional>

namespace velmora::platform {

/// Whether Velmora may record: not asked yet, kept from it by a policy the user cannot change,
/// refused by the user, or granted. (The setup view compares the numbers.)
enum class MicrophoneAccess : int { notAsked = 0, restricted = 1, denied = 2, granted = 3 };

/// The microphone permission. `access` on the main thread; `requestAccess` asks only while
/// the access is `notAsked` and calls the completion once, on any thread.
class Microphone {
public:
    virtual ~Microphone() = default;
    virtual MicrophoneAccess access() = 0;
    virtual void requestAccess(std::function<void(bool granted)> completion) = 0;
};

} // namespace velmora::platform
