#pragma once

#include "platform/Microphone.h"

namespace velmora::linux_backend {

/// Linux desktops grant every program the microphone; there is nothing to ask.
class LinuxMicrophone : public platform::Microphone {
public:
    int authorizationStatus() override { return platform::kMicAuthorized; }
    void requestAccess(std::function<void(bool granted)> completion) override;
};

} // namespace velmora::linux_backend
