/*
 * Walks UTF-8 with ICU's macros, which index with 32-bit integers. Each walk therefore deals with
 * oversized input before casting the length: `isValid` refuses it, `trimmedWhere` hands it back
 * untouched, and `shortened` scans only the part an index can reach.
 */
#include "Utf8Text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace velmora::Utf8Text {

bool isValid(std::string_view bytes)
{
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        return false;
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto length = static_cast<std::int32_t>(bytes.size());
    std::int32_t i = 0;
    while (i < length) {
        UChar32 c;
        // Moves `i` past the sequence and sets `c` negative when it is ill-formed.
        U8_NEXT(data, i, length, c);
        if (c < 0)
            return false;
    }
    return true;
}

std::string trimmedWhere(std::string_view text, bool (*isTrimmed)(UChar32))
{
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        return std::string(text);
    const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t start = 0;
    while (start < length) {
        std::int32_t next = start;
        UChar32 c;
        U8_NEXT(data, next, length, c);
        if (c < 0 || !isTrimmed(c))
            break;
        start = next;
    }
    std::int32_t end = length;
    // Bounded by `start`, so all-blank text ends with both equal and gives an empty string. For "
    // a " `start` is 1 and `end` drops from 3 to 2, leaving "a".
    while (end > start) {
        std::int32_t previous = end;
        UChar32 c;
        U8_PREV(data, start, previous, c);
        if (c < 0 || !isTrimmed(c))
            break;
        end = previous;
    }
    return std::string(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}

std::string trimmed(std::string_view text)
{
    return trimmedWhere(text, [](UChar32 c) { return bool(u_isUWhiteSpace(c)); });
}

std::string shortened(std::string_view text, std::size_t limit)
{
    const std::size_t cap = std::min<std::size_t>(text.size(), std::numeric_limits<std::int32_t>::max());
    const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(cap);
    std::int32_t at = 0;
    for (std::size_t count = 0; count < limit && at < length; ++count)
        U8_FWD_1(data, at, length); // one code point, or one stray byte of malformed text
    // Compared with the full size, not `cap`, so an unscanned tail still earns the ellipsis.
    // "héllo" with limit 2 stops at byte 3 of 6 and becomes "hé…".
    if (static_cast<std::size_t>(at) >= text.size())
        return std::string(text);
    return std::string(text.substr(0, static_cast<std::size_t>(at))) + "…";
}

} // namespace velmora::Utf8Text
