#include "app/AccessKey.h"

#include "config/BuildConfig.h"
#include "config/Utf8Text.h"

namespace velmora::AccessKey {
namespace {

bool isKeyCharacter(char c)
{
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
