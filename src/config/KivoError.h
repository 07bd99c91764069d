#pragma once

#include <string>

namespace velmora {

/// The application's own error: `message` is the complete text the user sees.
struct KivoError {
    std::string message;
};

} // namespace velmora
