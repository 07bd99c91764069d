#pragma once

#include <string>

namespace velmora::platform {

/// An error raised by the platform (file system, audio, network, login item).
/// `description` is a complete sentence for the user and never contains a secret.
/// `domain` and `code` identify it for the complete textual form.
struct PlatformError {
    std::string domain;
    int code = 0;
    std::string description;
};

} // namespace velmora::platform
