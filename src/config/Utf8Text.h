#pragma once

#include <string>

namespace velmora::Utf8Text {

/// Whether `bytes` is well-formed UTF-8 (no overlong forms, surrogates or stray bytes).
bool isValid(const std::string& bytes);

/// `text` without Unicode white space and line breaks at either end.
std::string trimmed(const std::string& text);

} // namespace velmora::Utf8Text
