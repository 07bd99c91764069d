#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora {

/// The form of the service's personal access keys.
namespace AccessKey {

/// Fewest characters after the prefix.
inline constexpr std::size_t kMinimumBodyLength = 20;
/// Most characters of a whole key: far above any key the service issues, and low enough that a
/// link cannot store a page of text as the key.
inline constexpr std::size_t kMaximumLength = 1024;

/// Removes every Unicode white-space and line-break character from both ends.
std::string trim(std::string_view text);

/// The build's key prefix followed by at least 20 of [A-Za-z0-9_-], and nothing else, at most
/// kMaximumLength in all (case-sensitive; the text is not trimmed here).
bool isWellFormed(std::string_view candidate);

/// A key as it may be shown: its first three and last four characters around "…"
/// ("kv_…x7Qz"), enough to tell two keys apart. A text too short for that to hide most of it,
/// or one that is not plain ASCII (a hand-edited file), shows as "…" alone.
std::string masked(std::string_view key);

} // namespace AccessKey
} // namespace velmora
