// Upload bodies as any client may send them to the local service: the Content-Type's boundary
// and the body are both outside input.
#include "FuzzCheck.h"
#include "Multipart.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

using namespace velmora::localservice;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const std::string contentType = input.ConsumeRandomLengthString(200);
    const std::string body = input.ConsumeRemainingBytesAsString();

    const auto boundary = Multipart::boundaryOf(contentType);
    if (!boundary)
        return 0;
    std::string error;
    const auto parts = Multipart::parse(body, *boundary, error);
    if (!parts) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    std::size_t total = 0;
    for (const auto& part : *parts)
        total += part.body.size();
    FUZZ_CHECK(total <= body.size());
    return 0;
}
