#pragma once

#include "ServiceRecords.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora::localservice {

/// The request line and header fields of one HTTP/1.1 request.
struct HttpHead {
    std::string method;
    std::string target;
    std::string version;
    HeaderList headers;

    std::string path() const;  // the target up to "?"
    std::string query() const; // after "?", still encoded
};

/// The outcome of reading a request head from the start of a byte stream.
struct HeadParse {
    enum class Status { incomplete, complete, malformed, tooLarge };
    Status status = Status::incomplete;
    HttpHead head;
    std::size_t length = 0; // bytes of the head, the blank line included
};

/// Reads the head at the start of `bytes`; heads longer than `limit` are refused.
HeadParse parseHead(std::string_view bytes, std::size_t limit);

} // namespace velmora::localservice
