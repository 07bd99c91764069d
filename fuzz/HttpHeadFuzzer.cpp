// Request heads as any client may send them to the local service: a complete head is never
// longer than the bytes or the limit, and a head is judged the same however much follows it.
#include "FuzzCheck.h"
#include "HttpHead.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace velmora::localservice;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the limit, so that the size check is reached from short inputs too.
    const std::size_t limit = 16 + std::size_t(data[0]) * 16;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto parse = parseHead(bytes, limit);
    if (parse.status != HeadParse::Status::complete)
        return 0;
    FUZZ_CHECK(parse.length <= bytes.size());
    FUZZ_CHECK(parse.length <= limit);
    (void)parse.head.path();
    (void)parse.head.query();
    const auto alone = parseHead(bytes.substr(0, parse.length), limit);
    FUZZ_CHECK(alone.status == HeadParse::Status::complete && alone.length == parse.length);
    return 0;
}
