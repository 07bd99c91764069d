#pragma once

#include "WorkItem.h"

#include <functional>
#include <memory>

namespace velmora::platform {

/// A repeating timer on the main thread. `invalidate` (main thread) stops it for good.
class RepeatingTimer {
public:
    virtual ~RepeatingTimer() = default;
    virtual void invalidate() = 0;
    virtual bool isValid() const = 0;
};

/// The main thread's queue: the controller, menu, HUD, hotkeys, paste and setup run on it.
/// `post` and `postAfter` may be called from any thread; work runs on the main thread in
/// deadline order, work with equal deadlines in the order it was posted.
/// `scheduleRepeating` is called on the main thread; its ticks run there until invalidated.
class MainQueue {
public:
    virtual ~MainQueue() = default;

    virtual void post(std::function<void()> task) = 0;
    virtual void postAfter(double seconds, std::shared_ptr<WorkItem> item) = 0;
    virtual std::shared_ptr<RepeatingTimer> scheduleRepeating(double intervalSeconds,
                                                              std::function<void()> tick) = 0;

    /// Convenience: wraps `task` in a cancellable item, schedules it and returns it.
    std::shared_ptr<WorkItem> postDelayed(double seconds, std::function<void()> task)
    {
        auto item = std::make_shared<WorkItem>(std::move(task));
        postAfter(seconds, item);
        return item;
    }
};

} // namespace velmora::platform
