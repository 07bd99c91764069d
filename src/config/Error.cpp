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

} // namespace velmora
