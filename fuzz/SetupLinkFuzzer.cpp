// Setup links arrive from web pages and other programs: any text must be read without a crash,
// and what the parser says must agree with itself.
#include "FuzzCheck.h"
#include "app/SetupLink.h"
#include "config/Utf8Text.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view url(reinterpret_cast<const char*>(data), size);
    const auto scheme = SetupLink::scheme(url);
    FUZZ_CHECK(SetupLink::isSetupLink(url) == (scheme == SetupLink::kScheme));

    const auto parameters = SetupLink::parameters(url);
    for (const auto& parameter : parameters) {
        FUZZ_CHECK(Utf8Text::isValid(parameter.name));
        FUZZ_CHECK(!parameter.value || Utf8Text::isValid(*parameter.value));
    }
    const auto lookup = SetupLink::findKey(url);
    if (lookup.outcome == SetupLink::KeyLookup::Outcome::found)
        FUZZ_CHECK(Utf8Text::isValid(lookup.key));

    if (const auto direct = SetupLink::parseParameters(url))
        for (const auto& parameter : *direct)
            FUZZ_CHECK(Utf8Text::isValid(parameter.name));
    return 0;
}
