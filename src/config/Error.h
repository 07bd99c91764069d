#pragma once

#include "KivoError.h"
#include "platform/PlatformError.h"

#include <string>
#include <variant>

namespace velmora {

/// An error as the core passes it up: either the application's own `KivoError` or a platform
/// error, unwrapped. `description` is what the user is shown; `completeText` is the error
/// value printed whole (kind, domain and code included), which is what the access-key check
/// searches for "401".
class Error {
public:
    Error(KivoError error) : value_(std::move(error)) {}
    Error(platform::PlatformError error) : value_(std::move(error)) {}

    std::string description() const;
    std::string completeText() const;

    bool isKivo() const { return std::holds_alternative<KivoError>(value_); }
    const KivoError* kivo() const { return std::get_if<KivoError>(&value_); }
    const platform::PlatformError* platformError() const { return std::get_if<platform::PlatformError>(&value_); }

private:
    std::variant<KivoError, platform::PlatformError> value_;
};

} // namespace velmora
