#pragma once

#include "WorkItem.h"

#include <functional>
#include <memory>
#include <string>

namespace velmora::platform {

/// A private serial queue: work runs one item at a time, off the main thread, in deadline
/// order (equal deadlines in posting order). `post` and `postAfter` may be called from any
/// thread, including from work running on the queue itself. Work still queued when the last
/// reference to the queue goes away is dropped without running.
class SerialQueue {
public:
    virtual ~SerialQueue() = default;

    virtual void post(std::function<void()> task) = 0;
    virtual void postAfter(double seconds, std::shared_ptr<WorkItem> item) = 0;

    std::shared_ptr<WorkItem> postDelayed(double seconds, std::function<void()> task)
    {
        auto item = std::make_shared<WorkItem>(std::move(task));
        postAfter(seconds, item);
        return item;
    }
};

/// Makes serial queues. Any thread.
class SerialQueueFactory {
public:
    virtual ~SerialQueueFactory() = default;
    virtual std::shared_ptr<SerialQueue> makeSerialQueue(const std::string& label) = 0;
};

} // namespace velmora::platform
