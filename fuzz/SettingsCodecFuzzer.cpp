// config.json as the user (or anything else) left it: decoding never throws or crashes, and a
// record that decodes is written and read back unchanged.
#include "FuzzCheck.h"
#include "config/AppConfig.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const auto decoded = velmora::AppConfig::decode(bytes);
    const auto* config = std::get_if<velmora::AppConfig>(&decoded);
    if (!config)
        return 0;
    const auto encoded = config->encode();
    const auto* text = std::get_if<std::string>(&encoded);
    FUZZ_CHECK(text);
    const auto again = velmora::AppConfig::decode(*text);
    const auto* reread = std::get_if<velmora::AppConfig>(&again);
    FUZZ_CHECK(reread);
    FUZZ_CHECK(*reread == *config);
    return 0;
}
