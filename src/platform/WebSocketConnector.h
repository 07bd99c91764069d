#pragma once

#include "PlatformError.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace velmora::platform {

struct WebSocketMessage {
    enum class Kind { text, binary };
    Kind kind = Kind::text;
    std::string data;
};

/// Either an error or one message.
struct WebSocketReceiveResult {
    std::optional<PlatformError> error;
    WebSocketMessage message;
};

/// One WebSocket connection. Any thread. Completions run on a thread of the networking
/// backend, never the main thread, each exactly once. `receive` delivers the next message or
/// an error; after `cancel` or a dropped connection pending and later receives fail.
class WebSocketTask {
public:
    virtual ~WebSocketTask() = default;
    virtual void resume() = 0;
    virtual void send(WebSocketMessage message,
                      std::function<void(std::optional<PlatformError>)> completion) = 0;
    virtual void receive(std::function<void(WebSocketReceiveResult)> completion) = 0;
    virtual void cancel(int closeCode) = 0;
};

/// Makes connections. Any thread. Returns nothing when the address cannot be used.
class WebSocketConnector {
public:
    virtual ~WebSocketConnector() = default;
    virtual std::shared_ptr<WebSocketTask> webSocketTask(const std::string& url) = 0;
};

} // namespace velmora::platform
