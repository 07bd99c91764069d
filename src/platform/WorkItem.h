#pragma once

#include <atomic>
#include <functional>
#include <utility>

namespace velmora::platform {

/// A unit of delayed work that can be cancelled before it runs.
/// `cancel` may be called from any thread; a cancelled item never runs its body.
/// Queues call `perform` on their own thread.
class WorkItem {
public:
    explicit WorkItem(std::function<void()> body) : body_(std::move(body)) {}

    void cancel() { cancelled_.store(true); }
    bool isCancelled() const { return cancelled_.load(); }

    /// Runs the body unless the item was cancelled.
    void perform()
    {
        if (!isCancelled() && body_)
            body_();
    }

private:
    std::function<void()> body_;
    std::atomic<bool> cancelled_{false};
};

} // namespace velmora::platform
