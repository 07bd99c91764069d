#pragma once

#include <optional>
#include <string_view>

namespace velmora::linux_backend {

/// How long ago this process was started, in seconds: from its start time in /proc/self/stat
/// (when its parent forked it) to now, on the clock that counts from boot. A key binding starts
/// one process per press; on a busy machine loading it can take longer than a tap lasts.
/// Nothing when the system does not say.
std::optional<double> processAgeSeconds();

/// The start time field of a /proc/<pid>/stat line, in clock ticks after boot; nothing when the
/// line is not one. The name field may hold spaces and parentheses: fields count from its last
/// closing parenthesis.
std::optional<unsigned long long> processStartTicks(std::string_view statLine);

} // namespace velmora::linux_backend
