#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora {

/// The form of the service's personal access keys.
namespace AccessKey {

/// Fewest characters after the prefix.
inline constexpr std::size_t kMinimumBodyLength = 20;

/// Removes every Unicode white-space and line-break character from both ends.
std::string trim(std::string_view text);

/// The build's key prefix followed by at least 20 of [A-Za-z0-9_-], and nothing else
/// (case-sensitive; the text is not trimmed here).
bool isWellFormed(std::string_view candidate);

} // namespace AccessKey
} // namespace velmora
