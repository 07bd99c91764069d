#pragma once

#include "VirtualClock.h"
#include "platform/WebSocketConnector.h"

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace velmora::sim {

/// One scripted connection. It records what the client does (resume, frames sent in order,
/// close codes); the test pushes what the service says. Every completion runs on the virtual
/// clock (at the current time), so the test decides when by advancing it.
class SimWebSocketTask : public platform::WebSocketTask {
public:
    SimWebSocketTask(std::shared_ptr<VirtualClock> clock, std::string url);

    void resume() override;
    void send(platform::WebSocketMessage message,
              std::function<void(std::optional<platform::PlatformError>)> completion) override;
    void receive(std::function<void(platform::WebSocketReceiveResult)> completion) override;
    void cancel(int closeCode) override;

    // What the client did.
    const std::string& url() const { return url_; }
    bool resumed() const;
    std::vector<platform::WebSocketMessage> sent() const;
    std::vector<int> cancelCodes() const;
    std::size_t waitingReceives() const;

    // What the service does.
    void pushText(std::string text);
    void pushBinary(std::string bytes);
    /// The connection breaks: this receive and every later one fails.
    void pushError(platform::PlatformError error = {"SimNetwork", 57, "Соединение разорвано"});
    /// From now on sends complete with an error and are not recorded as sent.
    void failSends(bool fail);

private:
    void pump();
    void deliver(std::function<void(platform::WebSocketReceiveResult)> completion,
                 platform::WebSocketReceiveResult result);

    std::shared_ptr<VirtualClock> clock_;
    const std::string url_;
    mutable std::mutex mutex_;
    bool resumed_ = false;
    bool broken_ = false; // cancelled or failed: receives fail from now on
    bool failSends_ = false;
    platform::PlatformError breakError_;
    std::vector<platform::WebSocketMessage> sent_;
    std::vector<int> cancelCodes_;
    std::deque<platform::WebSocketReceiveResult> incoming_;
    std::deque<std::function<void(platform::WebSocketReceiveResult)>> receivers_;
};

/// Makes scripted connections and keeps them for the test to drive.
class SimWebSocketConnector : public platform::WebSocketConnector {
public:
    explicit SimWebSocketConnector(std::shared_ptr<VirtualClock> clock) : clock_(std::move(clock)) {}

    std::shared_ptr<platform::WebSocketTask> webSocketTask(const std::string& url) override;

    /// Every address asked for, in order (refused ones included).
    std::vector<std::string> urls() const;
    std::vector<std::shared_ptr<SimWebSocketTask>> tasks() const;
    std::shared_ptr<SimWebSocketTask> lastTask() const;
    /// Makes `webSocketTask` return nothing, as for an address that cannot be used.
    void refuseAddresses(bool refuse);

private:
    std::shared_ptr<VirtualClock> clock_;
    mutable std::mutex mutex_;
    bool refuse_ = false;
    std::vector<std::string> urls_;
    std::vector<std::shared_ptr<SimWebSocketTask>> tasks_;
};

} // namespace velmora::sim
