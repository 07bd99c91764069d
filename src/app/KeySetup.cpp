#include "app/KeySetup.h"

#include <utility>

namespace velmora {

bool KeySetup::needsConsent(const std::string& stored, const std::string& candidate, bool fromLink)
{
    return fromLink && !stored.empty() && stored != candidate;
}

void KeySetup::keyRefused(std::string shownError)
{
    refused_ = true;
    refusalError_ = std::move(shownError);
}

bool KeySetup::keyAccepted(const std::string& lastError, std::initializer_list<const char*> keyErrors)
{
    // The refusal of the old key by a dictation is over, too, while its error still stands.
    const bool refusalOver =
        std::exchange(refused_, false) && !refusalError_.empty() && lastError == refusalError_;
    refusalError_.clear();
    if (refusalOver)
        return true;
    for (const char* error : keyErrors)
        if (lastError == error)
            return true;
    return false;
}

std::optional<std::string> KeySetup::takeOffer()
{
    return std::exchange(offered_, std::nullopt);
}

} // namespace velmora
