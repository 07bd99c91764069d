/*
 * Trims, checks and masks access keys, with no state kept between calls. The check does not trim,
 * so a key with a space at either end is refused unless it is trimmed first.
 */
#include "app/AccessKey.h"

#include "config/BuildConfig.h"
#include "config/Utf8Text.h"

#include <algorithm>

namespace velmora::AccessKey {
namespace {

bool isKeyCharacter(char c)
{
    // Explicit ASCII ranges keep the answer independent of the locale and refuse every byte of a
    // multi-byte character.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

} // namespace

std::string trim(std::string_view text)
{
    return Utf8Text::trimmed(text);
}

bool isWellFormed(std::string_view candidate)
{
    const std::string_view prefix = build::kKeyPrefix;
    // The maximum covers the whole key including the prefix, while the minimum below counts the
    // body alone.
    if (candidate.size() > kMaximumLength || !candidate.starts_with(prefix))
        return false;
    const auto body = candidate.substr(prefix.size());
    if (body.size() < kMinimumBodyLength)
        return false;
    for (char c : body)
        if (!isKeyCharacter(c))
            return false;
    return true;
}

std::string masked(std::string_view key)
{
    constexpr std::size_t kShownFront = 3;
    constexpr std::size_t kShownBack = 4;
    // Fewer than 12 characters would show more than half of the key.
    constexpr std::size_t kShortest = 12;
    // The cuts below are made at byte offsets, so non-ASCII text is hidden entirely rather than
    // split inside a character; "abcdefghijkl" becomes "abc…ijkl".
    const bool printable = std::all_of(key.begin(), key.end(), [](char c) { return c > ' ' && c < 0x7F; });
    if (key.size() < kShortest || !printable)
        return "…";
    return std::string(key.substr(0, kShownFront)) + "…" + std::string(key.substr(key.size() - kShownBack));
}

} // namespace velmora::AccessKey
