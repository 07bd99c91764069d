#pragma once

#include "VirtualClock.h"
#include "platform/HttpClient.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace velmora::sim {

/// Records every request and answers it only when the test says: `respond` answers the oldest
/// unanswered request at once on the calling thread, `respondAfter` on the virtual clock. With
/// an automatic answer set, every new request is answered on the clock after its delay.
class SimHttpClient : public platform::HttpClient {
public:
    explicit SimHttpClient(std::shared_ptr<VirtualClock> clock = nullptr) : clock_(std::move(clock)) {}

    void send(platform::HttpRequest request, std::function<void(platform::HttpResult)> completion) override;

    /// Every request sent so far, in order.
    std::vector<platform::HttpRequest> requests() const;
    std::size_t pendingCount() const;

    /// Answers the oldest unanswered request now. Returns false when none is waiting.
    bool respond(platform::HttpResult result);
    /// Answers the oldest unanswered request when the virtual clock has moved `seconds` on.
    bool respondAfter(double seconds, platform::HttpResult result);
    /// Answers every later request with `answer(request)` `delaySeconds` after it was sent.
    void setAutoResponse(std::function<platform::HttpResult(const platform::HttpRequest&)> answer,
                         double delaySeconds = 0);

    /// Convenience results.
    static platform::HttpResult status(int code, std::optional<std::string> body);
    static platform::HttpResult transportError(std::string description, int code = -1);

private:
    using Completion = std::function<void(platform::HttpResult)>;
    std::optional<Completion> takeOldest();

    std::shared_ptr<VirtualClock> clock_;
    mutable std::mutex mutex_;
    std::vector<platform::HttpRequest> requests_;
    std::deque<Completion> waiting_;
    std::function<platform::HttpResult(const platform::HttpRequest&)> autoAnswer_;
    double autoDelay_ = 0;
};

} // namespace velmora::sim
