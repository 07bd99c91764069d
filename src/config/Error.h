#pragma once

#include "KivoError.h"
#include "platform/PlatformError.h"

#include <string>
#include <variant>

namespace velmora {

/// An error as the core passes it up: either the application's own `KivoError` or a platform
/// error, unwrapped. `description` is what the user is shown; `completeText` is the error
/// value printed whole (kind, domain and code included). Code decides on `domain` and the
/// codes, never on either text.
class Error {
public:
    enum class Domain { kivo, platform };

    Error(KivoError error) : value_(std::move(error)) {}
    Error(platform::PlatformError error) : value_(std::move(error)) {}

    std::string description() const;
    std::string completeText() const;

    Domain domain() const { return isKivo() ? Domain::kivo : Domain::platform; }
    bool isKivo() const { return std::holds_alternative<KivoError>(value_); }
    bool is(KivoError::Code code) const { return isKivo() && kivo()->code == code; }
    const KivoError* kivo() const { return std::get_if<KivoError>(&value_); }
    const platform::PlatformError* platformError() const
    {
        return std::get_if<platform::PlatformError>(&value_);
    }

    /// Whether the access key itself was refused: the service's 401, or a platform error
    /// carrying that status as its code. Every other failure leaves the key standing.
    bool rejectsKey() const;

private:
    std::variant<KivoError, platform::PlatformError> value_;
};

} // namespace velmora
