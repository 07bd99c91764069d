#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora::localservice {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

/// The value of the first header named `name` (compared without regard to case).
std::optional<std::string> headerValue(const HeaderList& headers, const std::string& name);

struct RecordedPart {
    HeaderList headers;
    std::string name;
    std::optional<std::string> filename;
    std::optional<std::string> contentType;
    std::string body;
};

/// One HTTP request as it arrived, and what it was answered.
struct RecordedRequest {
    std::string method;
    std::string target;
    HeaderList headers;
    std::string body;
    std::vector<RecordedPart> parts; // when the body was a readable multipart body
    int answeredStatus = 0;
};

struct RecordedFrame {
    bool binary = false;
    std::string data;
};

/// One WebSocket connection attempt on the streaming endpoint.
struct RecordedStream {
    std::uint64_t id = 0; // unique for the life of the service
    std::string target;
    std::optional<std::string> apiKey; // as decoded from the query
    std::optional<std::string> prettify;
    bool accepted = false;
    std::vector<RecordedFrame> frames; // what the client sent, in order
    bool closed = false;
    std::optional<int> closeCode; // the client's close code, when it sent one
};

struct ServiceRecords {
    std::vector<RecordedRequest> requests;
    std::vector<RecordedStream> streams;

    /// The stream with `id`, unless the records were cleared since.
    RecordedStream* stream(std::uint64_t id);
};

} // namespace velmora::localservice
