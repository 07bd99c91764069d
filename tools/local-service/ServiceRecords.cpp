/*
 * Looks things up in recorded traffic by scanning from the front, so the first match wins and a
 * miss gives an empty result.
 */
#include "ServiceRecords.h"

#include <algorithm>
#include <cctype>

namespace velmora::localservice {

std::optional<std::string> headerValue(const HeaderList& headers, const std::string& name)
{
    auto same = [&name](const std::string& other) {
        // Sizes are compared first, because std::equal reads name for as many characters as other
        // has.
        return other.size() == name.size() &&
               std::equal(other.begin(), other.end(), name.begin(), [](unsigned char a, unsigned char b) {
                   return std::tolower(a) == std::tolower(b);
               });
    };
    for (const auto& [key, value] : headers)
        if (same(key))
            return value;
    return std::nullopt;
}

// The pointer leads into the vector, so it holds only until streams grows or is cleared.
RecordedStream* ServiceRecords::stream(std::uint64_t id)
{
    for (auto& candidate : streams)
        if (candidate.id == id)
            return &candidate;
    return nullptr;
}

} // namespace velmora::localservice
