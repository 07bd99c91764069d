#include "app/PostProcess.h"

#include "config/Utf8Text.h"

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>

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

// The whole-word pattern for `find`, compiled once per find text: compiling a pattern with
// Unicode property classes costs milliseconds, which a long replacement list would otherwise
// add to every dictation. Compiled patterns are immutable, so matchers may share them.
std::shared_ptr<const icu::RegexPattern> wholeWordPattern(const UnicodeString& find)
{
    static std::mutex mutex;
    static std::map<UnicodeString, std::shared_ptr<const icu::RegexPattern>> cache;
    constexpr std::size_t kCacheLimit = 1024;

    std::lock_guard lock(mutex);
    if (auto found = cache.find(find); found != cache.end())
        return found->second;

    UnicodeString pattern = UNICODE_STRING_SIMPLE("(?<![\\p{L}\\p{N}])");
    pattern.append(literalPattern(find)).append(UNICODE_STRING_SIMPLE("(?![\\p{L}\\p{N}])"));
    UErrorCode status = U_ZERO_ERROR;
    std::shared_ptr<const icu::RegexPattern> compiled(
        icu::RegexPattern::compile(pattern, UREGEX_CASE_INSENSITIVE, status));
    if (U_FAILURE(status))
        compiled.reset(); // remembered as unusable, so it is skipped without recompiling
    if (cache.size() >= kCacheLimit)
        cache.clear();
    cache.emplace(find, compiled);
    return compiled;
}

// Replaces every whole-word occurrence of `find`; `replace` is inserted as it stands.
void applyReplacement(UnicodeString& text, const UnicodeString& find, const UnicodeString& replace)
{
    const auto compiled = wholeWordPattern(find);
    if (!compiled)
        return;
    UErrorCode status = U_ZERO_ERROR;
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

std::string postProcess(const std::string& text, const std::map<std::string, std::string>& replacements)
{
    UnicodeString current = trim(collapseWhiteSpace(UnicodeString::fromUTF8(text)));

    for (const auto& [find, replace] : replacements) {
        if (find.empty() || !Utf8Text::isValid(find) || !Utf8Text::isValid(replace))
            continue;
        applyReplacement(current, UnicodeString::fromUTF8(find), UnicodeString::fromUTF8(replace));
    }

    std::string out;
    current.toUTF8String(out);
    return out;
}

} // namespace velmora
