#pragma once

#include "platform/Microphone.h"

namespace velmora::linux_backend {

/// Linux desktops grant every program the microphone; there is nothing to ask.
class LinuxMicrophone : public platform::Microphone {
public:
    platform::MicrophoneAccess access() override { return platform::MicrophoneAccess::granted; }
    void requestAccess(std::function<void(bool granted)> completion) override;
};

} // namespace velmora::linux_backend
