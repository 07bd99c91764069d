#pragma once

#include <string>
#include <string_view>

namespace velmora::Utf8Text {

/// Whether `bytes` is well-formed UTF-8 (no overlong forms, surrogates or stray bytes).
bool isValid(const std::string& bytes);

/// `text` without Unicode white space and line breaks at either end (the White_Space
/// property: separators, tab to carriage return, next line).
std::string trimmed(std::string_view text);

} // namespace velmora::Utf8Text
