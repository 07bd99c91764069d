#pragma once

#include <string>

namespace velmora {

/// The application's own error: `message` is the complete text the user sees; `code` is what
/// code matches on, so that a reworded message cannot change what the program does.
struct KivoError {
    enum class Code {
        other,
        /// The service refused the access key (HTTP status 401).
        keyRejected,
        /// The service answered with another status, or 200 with a body that is not an object.
        httpStatus,
        /// The service answered without a body.
        emptyReply,
        noInputDevice,
        noConverter,
        /// The sound system did not answer the start of a recording in time.
        captureTimeout,
    };

    KivoError(std::string text, Code kind = Code::other) : message(std::move(text)), code(kind) {}

    std::string message;
    Code code = Code::other;
};

} // namespace velmora
