#include "app/PostProcess.h"

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdio>
#include <memory>

namespace velmora {

namespace {

using icu::UnicodeString;

// Trimmed from both ends after the white-space runs are collapsed: space separators, tab,
// U+000A…U+000D and U+0085.
bool isTrimmed(UChar32 c)
{
    return c == 0x09 || (c >= 0x0A && c <= 0x0D) || c == 0x85 || u_charType(c) == U_SPACE_SEPARATOR;
}

UnicodeString trim(const UnicodeString& text)
{
    int32_t start = 0;
    int32_t end = text.length();
    while (start < end) {
        UChar32 c = text.char32At(start);
        if (!isTrimmed(c))
            break;
        start += U16_LENGTH(c);
    }
    while (end > start) {
        UChar32 c = text.char32At(end - 1);
        if (!isTrimmed(c))
            break;
        end -= U16_LENGTH(c);
    }
    return UnicodeString(text, start, end - start);
}

// Quotes `find` so that every character stands for itself. ASCII letters and digits and
// non-ASCII characters are literal as they are; printable ASCII punctuation is backslashed
// (always a literal in the pattern syntax); controls and spaces go in as \x{…} so that no
// byte of the input can end a quote or form an escape.
UnicodeString literalPattern(const UnicodeString& find)
{
    UnicodeString out;
    for (int32_t i = 0; i < find.length();) {
        UChar32 c = find.char32At(i);
        i += U16_LENGTH(c);
        const bool asciiAlnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (c >= 0x80 || asciiAlnum) {
            out.append(c);
        } else if (c > 0x20 && c < 0x7F) {
            out.append(u'\\').append(c);
        } else {
            char hex[16];
            std::snprintf(hex, sizeof hex, "\\x{%X}", unsigned(c));
            out.append(UnicodeString::fromUTF8(hex));
        }
    }
    return out;
}

UnicodeString collapseWhiteSpace(const UnicodeString& text)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::RegexMatcher matcher(UNICODE_STRING_SIMPLE("\\s+"), text, 0, status);
    if (U_FAILURE(status))
        return text;
    UnicodeString result = matcher.replaceAll(UNICODE_STRING_SIMPLE(" "), status);
    return U_FAILURE(status) ? text : result;
}

// Replaces every whole-word occurrence of `find`; `replace` is inserted as it stands.
void applyReplacement(UnicodeString& text, const UnicodeString& find, const UnicodeString& replace)
{
    UnicodeString pattern = UNICODE_STRING_SIMPLE("(?<![\\p{L}\\p{N}])");
    pattern.append(literalPattern(find)).append(UNICODE_STRING_SIMPLE("(?![\\p{L}\\p{N}])"));

    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(pattern, UREGEX_CASE_INSENSITIVE, status));
    if (U_FAILURE(status) || !compiled)
        return;
    std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(text, status));
    if (U_FAILURE(status) || !matcher)
        return;

    UnicodeString result;
    int32_t copied = 0;
    while (matcher->find(status) && U_SUCCESS(status)) {
        const int32_t start = matcher->start(status);
        const int32_t end = matcher->end(status);
        if (U_FAILURE(status))
            return;
        result.append(text, copied, start - copied).append(replace);
        copied = end;
    }
    if (U_FAILURE(status))
        return; // a matcher that gave up leaves the text as it was
    result.append(text, copied, text.length() - copied);
    text = result;
}

} // namespace

bool isValidUtf8(const std::string& text)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = int32_t(text.size());
    if (std::size_t(length) != text.size())
        return false;
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0)
            return false;
    }
    return true;
}

std::string postProcess(const std::string& text, const std::map<std::string, std::string>& replacements)
{
    UnicodeString current = trim(collapseWhiteSpace(UnicodeString::fromUTF8(text)));

    for (const auto& [find, replace] : replacements) {
        if (find.empty() || !isValidUtf8(find) || !isValidUtf8(replace))
            continue;
        applyReplacement(current, UnicodeString::fromUTF8(find), UnicodeString::fromUTF8(replace));
    }

    std::string out;
    current.toUTF8String(out);
    return out;
}

} // namespace velmora
