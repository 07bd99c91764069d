/*
 * Reports microphone access as granted synchronously, before the request returns.
 */
#include "LinuxMicrophone.h"

namespace velmora::linux_backend {

void LinuxMicrophone::requestAccess(std::function<void(bool granted)> completion)
{
    // Calling an empty std::function would throw.
    if (completion)
        completion(true);
}

} // namespace velmora::linux_backend
