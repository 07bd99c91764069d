#pragma once

#include "PlatformError.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora::platform {

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    double timeoutSeconds = 60;
};

/// Either a transport error, or a response: `isHttp` false means it was not an HTTP
/// response; `body` absent (as opposed to empty) means the response carried no body.
struct HttpResult {
    std::optional<PlatformError> error;
    bool isHttp = true;
    int statusCode = 0;
    std::optional<std::string> body;
};

/// Sends one request. Any thread. The completion runs exactly once, on a thread of the
/// networking backend (never the main thread). TLS is verified as usual.
class HttpClient {
public:
    virtual ~HttpClient() = default;
    virtual void send(HttpRequest request, std::function<void(HttpResult)> completion) = 0;
};

} // namespace velmora::platform
