/*
 * Logs each call before checking for a scripted failure, so refused attempts are recorded too.
 */
#include "SimLoginItem.h"

namespace velmora::sim {

std::optional<platform::PlatformError> SimLoginItem::registerItem()
{
    calls.push_back("register");
    // The failure stays set, so later calls fail as well until it is reset.
    if (failRegister)
        return failRegister;
    currentStatus = 1;
    return std::nullopt;
}

std::optional<platform::PlatformError> SimLoginItem::unregisterItem()
{
    calls.push_back("unregister");
    if (failUnregister)
        return failUnregister;
    currentStatus = 0;
    return std::nullopt;
}

} // namespace velmora::sim
