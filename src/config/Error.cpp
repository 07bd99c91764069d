/*
 * Every method asks `kivo()` first and relies on the variant holding a platform error whenever
 * that returns null.
 */
#include "Error.h"

namespace velmora {

std::string Error::description() const
{
    if (const auto* own = kivo())
        return own->message;
    return platformError()->description;
}

std::string Error::completeText() const
{
    if (const auto* own = kivo())
        return "KivoError(message: \"" + own->message + "\")";
    const auto* p = platformError();
    return "Error Domain=" + p->domain + " Code=" + std::to_string(p->code) + " \"" + p->description + "\"";
}

bool Error::rejectsKey() const
{
    if (const auto* own = kivo())
        return own->code == KivoError::Code::keyRejected;
    // Only the number counts: a 401 in any platform domain refuses the key.
    return platformError()->code == 401;
}

} // namespace velmora
