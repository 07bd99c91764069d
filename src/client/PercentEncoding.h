#pragma once

#include <string>

namespace velmora::PercentEncoding {

/// Encodes `value` for use as one query value: the unreserved characters (letters, digits,
/// "-", ".", "_", "~") stay, every other byte becomes %XX with upper-case hex, so "&", "=",
/// "+", "#" and spaces reach the server as part of the value.
std::string queryValue(const std::string& value);

} // namespace velmora::PercentEncoding
