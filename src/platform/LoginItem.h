#pragma once

#include "PlatformError.h"

#include <optional>

namespace velmora::platform {

/// The application's own launch-at-login registration. Main thread.
/// Status: 0 not registered, 1 enabled, 2 requires approval, 3 not found.
class LoginItem {
public:
    virtual ~LoginItem() = default;
    virtual int status() = 0;
    virtual std::optional<PlatformError> registerItem() = 0;
    virtual std::optional<PlatformError> unregisterItem() = 0;
};

} // namespace velmora::platform
