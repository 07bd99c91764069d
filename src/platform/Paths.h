#pragma once

#include <string>

namespace velmora::platform {

/// Where per-user files live. Any thread.
class Paths {
public:
    virtual ~Paths() = default;
    /// The user's application-support folder (the settings folder "KivoDictation" goes inside).
    virtual std::string applicationSupportDirectory() = 0;
};

} // namespace velmora::platform
