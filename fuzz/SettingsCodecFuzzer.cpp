// config.json as the user (or anything else) left it: decoding never throws or crashes, and a
// record that decodes is written and read back unchanged.
#include "FuzzCheck.h"
#include "config/AppConfig.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    auto decoded = velmora::AppConfig::decode(bytes);
    if (!decoded)
        return 0;
    auto encoded = decoded->encode();
    FUZZ_CHECK(encoded);
    auto again = velmora::AppConfig::decode(*encoded);
    FUZZ_CHECK(again);
    FUZZ_CHECK(*again == *decoded);
    return 0;
}
