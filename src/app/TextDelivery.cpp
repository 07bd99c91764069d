/*
 * Decides by Unicode properties whether a phrase needs a space before it, and keeps recent phrases
 * in memory. The spacing check depends only on its arguments; recording touches only the history.
 */
#include "app/TextDelivery.h"

#include "config/Utf8Text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

namespace velmora {

namespace {

// Opening punctuation after which a leading space would be wrong.
constexpr std::array<std::string_view, 8> kNoSpaceAfter{"(", "[", "{", "«", "\"", "'", "/", "-"};

// The first code point of UTF-8 text, or -1 when there is none or it is malformed.
UChar32 firstCodePoint(std::string_view text)
{
    if (text.empty())
        return -1;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    int32_t index = 0;
    UChar32 c;
    // A code point takes at most four bytes, so capping the length loses nothing and keeps the
    // cast in range; malformed input leaves `c` negative.
    U8_NEXT(bytes, index, int32_t(std::min<std::size_t>(text.size(), 4)), c);
    return c;
}

bool isSpaceOrTab(UChar32 c)
{
    return c == 0x09 || u_charType(c) == U_SPACE_SEPARATOR;
}

} // namespace

bool TextDelivery::needsLeadingSpace(const std::optional<std::string>& before, const std::string& text)
{
    if (!before || before->empty())
        return false;
    const UChar32 c = firstCodePoint(*before);
    if (c < 0 || u_hasBinaryProperty(c, UCHAR_WHITE_SPACE))
        return false;
    // The whole of `before` is compared, so "(" matches but "a(" does not.
    if (std::find(kNoSpaceAfter.begin(), kNoSpaceAfter.end(), *before) != kNoSpaceAfter.end())
        return false;
    const UChar32 first = firstCodePoint(text);
    if (first < 0)
        return false;
    // After ".", "5" gets a space and "," does not.
    return u_hasBinaryProperty(first, UCHAR_ALPHABETIC) ||
           u_getIntPropertyValue(first, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

void TextDelivery::recordPhrase(const std::string& text)
{
    history_.insert(history_.begin(), Utf8Text::trimmedWhere(text, isSpaceOrTab));
    // A sixteenth phrase pushes out the oldest, at the back; repeated phrases each take a place.
    if (history_.size() > kHistoryLimit)
        history_.resize(kHistoryLimit);
}

} // namespace velmora
