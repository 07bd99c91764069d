#pragma once

#include "HttpHead.h"
#include "ServiceRecords.h"
#include "ServiceScript.h"

#include <string>

namespace velmora::localservice::BatchEndpoint {

constexpr const char* kPath = "/v1/audio/transcriptions";

struct Answer {
    int status = 200;
    std::string body;
    std::string note; // one line for the console; never holds the key
};

/// Reads one POST to the batch endpoint: fills `record` with what came in and decides the
/// answer the script calls for.
Answer answer(const HttpHead& head, std::string body, const ServiceScript& script, RecordedRequest& record);

} // namespace velmora::localservice::BatchEndpoint
