#include "app/AccessKey.h"

#include "config/BuildConfig.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace velmora::AccessKey {
namespace {

bool isKeyCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// White_Space covers the separators (Zs, Zl, Zp) and the controls tab to carriage return and
// next line: every white-space and newline character.
bool isSpace(UChar32 c)
{
    return c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
}

} // namespace

std::string trim(std::string_view text)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());

    int32_t begin = 0;
    while (begin < length) {
        int32_t next = begin;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        if (!isSpace(c))
            break;
        begin = next;
    }
    int32_t end = length;
    while (end > begin) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(bytes, begin, previous, c);
        if (!isSpace(c))
            break;
        end = previous;
    }
    return std::string(text.substr(begin, end - begin));
}

bool isWellFormed(std::string_view candidate)
{
    const std::string_view prefix = build::kKeyPrefix;
    if (!candidate.starts_with(prefix))
        return false;
    const auto body = candidate.substr(prefix.size());
    if (body.size() < kMinimumBodyLength)
        return false;
    for (char c : body)
        if (!isKeyCharacter(c))
            return false;
    return true;
}

} // namespace velmora::AccessKey
