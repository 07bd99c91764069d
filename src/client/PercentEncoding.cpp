/*
 * Escapes a string byte by byte for a URL query; a multi-byte UTF-8 character becomes several %XX
 * groups.
 */
#include "PercentEncoding.h"

namespace velmora::PercentEncoding {

std::string queryValue(const std::string& value)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size());
    for (const char byte : value) {
        const auto c = static_cast<unsigned char>(byte); // bytes above 0x7F are escaped, not negative
        // Explicit ranges keep the result independent of the locale, unlike `isalnum`.
        bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                          c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // High half first: "+" is 0x2B and gives "%2B".
            out += digits[c >> 4];
            out += digits[c & 0x0F];
        }
    }
    return out;
}

} // namespace velmora::PercentEncoding
