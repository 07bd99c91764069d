#pragma once

#include <unicode/umachine.h>

#include <string>
#include <string_view>

namespace velmora::Utf8Text {

/// Whether `bytes` is well-formed UTF-8 (no overlong forms, surrogates or stray bytes).
bool isValid(std::string_view bytes);

/// `text` without Unicode white space and line breaks at either end (the White_Space
/// property: separators, tab to carriage return, next line).
std::string trimmed(std::string_view text);

/// `text` without the code points for which `isTrimmed` holds at either end; malformed
/// UTF-8 stops the trimming where it stands.
std::string trimmedWhere(std::string_view text, bool (*isTrimmed)(UChar32));

/// `text` when it has at most `limit` code points, otherwise its first `limit` code points
/// followed by "…". Never cuts inside a code point.
std::string shortened(std::string_view text, std::size_t limit);

} // namespace velmora::Utf8Text
