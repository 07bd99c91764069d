#pragma once

#include "platform/LoginItem.h"

#include <optional>
#include <string>
#include <vector>

namespace velmora::sim {

/// An in-memory login item. Register/unregister move the status to 1/0 unless a failure is
/// scripted, in which case they report it and leave the status as it was.
class SimLoginItem : public platform::LoginItem {
public:
    int status() override { return currentStatus; }
    std::optional<platform::PlatformError> registerItem() override;
    std::optional<platform::PlatformError> unregisterItem() override;

    // Script
    int currentStatus = 0;
    std::optional<platform::PlatformError> failRegister;
    std::optional<platform::PlatformError> failUnregister;

    // Record: "register" / "unregister", in order
    std::vector<std::string> calls;
};

} // namespace velmora::sim
