#pragma once

#include "Error.h"

#include <variant>

namespace velmora {

/// The outcome of an operation that can fail: a value or an `Error`.
template <typename T> using Result = std::variant<T, Error>;

} // namespace velmora
