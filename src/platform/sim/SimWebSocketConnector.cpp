/*
 * Plays a web socket in memory: the client's calls are recorded, and the messages and failures a
 * test pushes are matched with the client's receives. Two queues hold whichever side came first,
 * and one loop pairs their fronts whenever a side grows or the connection is cancelled.
 * Completions are posted to the virtual clock instead of being called directly, so they run when
 * the clock is advanced. A mutex in each object guards its changing state and is released before
 * anything is posted.
 */
#include "SimWebSocketConnector.h"

namespace velmora::sim {

SimWebSocketTask::SimWebSocketTask(std::shared_ptr<VirtualClock> clock, std::string url)
    : clock_(std::move(clock)), url_(std::move(url))
{
}

void SimWebSocketTask::resume()
{
    std::lock_guard lock(mutex_);
    resumed_ = true;
}

void SimWebSocketTask::send(platform::WebSocketMessage message,
                            std::function<void(std::optional<platform::PlatformError>)> completion)
{
    std::optional<platform::PlatformError> error;
    {
        std::lock_guard lock(mutex_);
        // The outcome is settled here, not when the completion runs: a break or a `failSends` that
        // comes later does not alter a send already waiting on the clock.
        if (broken_ || failSends_)
            error = platform::PlatformError{"SimNetwork", 57, "Сообщение не отправлено"};
        else
            sent_.push_back(std::move(message));
    }
    clock_->schedule(0, std::make_shared<platform::WorkItem>(
                            [completion = std::move(completion), error] { completion(error); }));
}

// Each call asks for one message, so a client that wants the next one has to call again. A
// completion with nothing to read waits in `receivers_`.
void SimWebSocketTask::receive(std::function<void(platform::WebSocketReceiveResult)> completion)
{
    {
        std::lock_guard lock(mutex_);
        receivers_.push_back(std::move(completion));
    }
    pump();
}

void SimWebSocketTask::cancel(int closeCode)
{
    {
        std::lock_guard lock(mutex_);
        // The code is recorded even when the connection is already broken, but the error of the
        // first break is kept.
        cancelCodes_.push_back(closeCode);
        if (!broken_) {
            broken_ = true;
            breakError_ = platform::PlatformError{"SimNetwork", 89, "Соединение закрыто"};
            incoming_.clear(); // what had not been read is lost with the connection
        }
    }
    // Receives that were waiting are failed now, since no later push would reach them.
    pump();
}

bool SimWebSocketTask::resumed() const
{
    std::lock_guard lock(mutex_);
    return resumed_;
}

std::vector<platform::WebSocketMessage> SimWebSocketTask::sent() const
{
    std::lock_guard lock(mutex_);
    return sent_;
}

std::vector<int> SimWebSocketTask::cancelCodes() const
{
    std::lock_guard lock(mutex_);
    return cancelCodes_;
}

// Counts only receives not yet paired with a result; one whose completion is already on the clock
// is no longer included.
std::size_t SimWebSocketTask::waitingReceives() const
{
    std::lock_guard lock(mutex_);
    return receivers_.size();
}

void SimWebSocketTask::pushText(std::string text)
{
    {
        std::lock_guard lock(mutex_);
        // After a break nothing more is queued, which keeps `incoming_` empty for as long as
        // `broken_` is set.
        if (broken_)
            return;
        incoming_.push_back({std::nullopt, {platform::WebSocketMessage::Kind::text, std::move(text)}});
    }
    pump();
}

void SimWebSocketTask::pushBinary(std::string bytes)
{
    {
        std::lock_guard lock(mutex_);
        if (broken_)
            return;
        incoming_.push_back({std::nullopt, {platform::WebSocketMessage::Kind::binary, std::move(bytes)}});
    }
    pump();
}

void SimWebSocketTask::pushError(platform::PlatformError error)
{
    {
        std::lock_guard lock(mutex_);
        if (broken_)
            return;
        // Messages already pushed are still read before the break shows.
        incoming_.push_back({error, {}});
    }
    pump();
}

// Affects sends only: the connection does not count as broken, receives go on, and passing false
// lets sends succeed again.
void SimWebSocketTask::failSends(bool fail)
{
    std::lock_guard lock(mutex_);
    failSends_ = fail;
}

// Pairs the oldest receive with the oldest incoming entry until one side runs out. With "a" and
// "b" pushed and one receive waiting, that receive gets "a" and "b" stays queued for the next.
void SimWebSocketTask::pump()
{
    for (;;) {
        std::function<void(platform::WebSocketReceiveResult)> receiver;
        platform::WebSocketReceiveResult result;
        {
            std::lock_guard lock(mutex_);
            if (receivers_.empty())
                return;
            if (!incoming_.empty()) {
                result = std::move(incoming_.front());
                incoming_.pop_front();
                // A pushed error breaks the connection only when a receive reaches it. After "a",
                // an error and "b", the first receive gets "a", the second gets the error, "b" is
                // dropped, and a third gets the same error again.
                if (result.error) {
                    broken_ = true;
                    breakError_ = *result.error;
                    incoming_.clear();
                }
            } else if (broken_) {
                result.error = breakError_;
            } else {
                // Nothing to read and no break: the receive stays queued until a push or a cancel
                // calls `pump` again.
                return;
            }
            receiver = std::move(receivers_.front());
            receivers_.pop_front();
        }
        deliver(std::move(receiver), std::move(result));
    }
}

// Results posted by one `pump` call share a deadline unless time moves in between, and the clock
// breaks ties by posting order, so messages reach the client in sequence.
void SimWebSocketTask::deliver(std::function<void(platform::WebSocketReceiveResult)> completion,
                               platform::WebSocketReceiveResult result)
{
    clock_->schedule(
        0, std::make_shared<platform::WorkItem>(
               [completion = std::move(completion), result = std::move(result)] { completion(result); }));
}

std::shared_ptr<platform::WebSocketTask> SimWebSocketConnector::webSocketTask(const std::string& url)
{
    std::lock_guard lock(mutex_);
    // Recorded before the refusal check, so `urls_` can hold more entries than `tasks_`.
    urls_.push_back(url);
    if (refuse_)
        return nullptr;
    auto task = std::make_shared<SimWebSocketTask>(clock_, url);
    tasks_.push_back(task);
    return task;
}

std::vector<std::string> SimWebSocketConnector::urls() const
{
    std::lock_guard lock(mutex_);
    return urls_;
}

std::vector<std::shared_ptr<SimWebSocketTask>> SimWebSocketConnector::tasks() const
{
    std::lock_guard lock(mutex_);
    return tasks_;
}

std::shared_ptr<SimWebSocketTask> SimWebSocketConnector::lastTask() const
{
    std::lock_guard lock(mutex_);
    return tasks_.empty() ? nullptr : tasks_.back();
}

void SimWebSocketConnector::refuseAddresses(bool refuse)
{
    std::lock_guard lock(mutex_);
    refuse_ = refuse;
}

} // namespace velmora::sim
