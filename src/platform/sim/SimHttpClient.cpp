/*
 * Logs each request, then either parks its completion for respond and respondAfter or schedules an
 * automatic answer on the virtual clock. Parked completions are taken oldest first through
 * takeOldest, and completions are called with the mutex released, so they can send again.
 */
#include "SimHttpClient.h"

#include <stdexcept>

namespace velmora::sim {

void SimHttpClient::send(platform::HttpRequest request, std::function<void(platform::HttpResult)> completion)
{
    std::unique_lock lock(mutex_);
    requests_.push_back(request);
    if (!autoAnswer_) {
        waiting_.push_back(std::move(completion));
        return;
    }
    // The answer and delay are copied under the lock, so a later setAutoResponse does not alter
    // requests already scheduled.
    auto answer = autoAnswer_;
    const double delay = autoDelay_;
    lock.unlock();
    // Answered later, never inside `send`, as a real transfer would be.
    clock_->schedule(delay, std::make_shared<platform::WorkItem>(
                                [answer, request = std::move(request), completion = std::move(completion)] {
                                    // The answer function runs when the clock reaches the item,
                                    // not at send time.
                                    completion(answer(request));
                                }));
}

std::vector<platform::HttpRequest> SimHttpClient::requests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t SimHttpClient::pendingCount() const
{
    std::lock_guard lock(mutex_);
    return waiting_.size();
}

// Removes the completion as it returns it, so two callers cannot answer the same request.
std::optional<SimHttpClient::Completion> SimHttpClient::takeOldest()
{
    std::lock_guard lock(mutex_);
    if (waiting_.empty())
        return std::nullopt;
    auto completion = std::move(waiting_.front());
    waiting_.pop_front();
    return completion;
}

bool SimHttpClient::respond(platform::HttpResult result)
{
    auto completion = takeOldest();
    if (!completion)
        return false;
    (*completion)(std::move(result));
    return true;
}

bool SimHttpClient::respondAfter(double seconds, platform::HttpResult result)
{
    // Checked before takeOldest, so the exception leaves the waiting request in the queue.
    if (!clock_)
        throw std::logic_error("SimHttpClient::respondAfter needs a virtual clock");
    auto completion = takeOldest();
    if (!completion)
        return false;
    clock_->schedule(
        seconds, std::make_shared<platform::WorkItem>([completion = std::move(*completion),
                                                       result = std::move(result)] { completion(result); }));
    return true;
}

void SimHttpClient::setAutoResponse(std::function<platform::HttpResult(const platform::HttpRequest&)> answer,
                                    double delaySeconds)
{
    // An empty function switches automatic answers off and needs no clock. Requests already parked
    // stay there and still need respond or respondAfter.
    if (answer && !clock_)
        throw std::logic_error("SimHttpClient::setAutoResponse needs a virtual clock");
    std::lock_guard lock(mutex_);
    autoAnswer_ = std::move(answer);
    autoDelay_ = delaySeconds;
}

platform::HttpResult SimHttpClient::status(int code, std::optional<std::string> body)
{
    platform::HttpResult result;
    result.statusCode = code;
    result.body = std::move(body);
    return result;
}

platform::HttpResult SimHttpClient::transportError(std::string description, int code)
{
    platform::HttpResult result;
    // The failure is carried in error with isHttp cleared, and no status code is set here.
    result.error = platform::PlatformError{"SimNetwork", code, std::move(description)};
    result.isHttp = false;
    return result;
}

} // namespace velmora::sim
