/*
 * Makes serial queues that have no thread or task list of their own: each task goes to the shared
 * virtual clock, wrapped in a check that its queue still exists.
 */
#include "SimSerialQueueFactory.h"

namespace velmora::sim {
namespace {

// Must be owned by a shared_ptr, as makeSerialQueue does; otherwise the weak reference is empty
// and the work is dropped.
class SimSerialQueue : public platform::SerialQueue, public std::enable_shared_from_this<SimSerialQueue> {
public:
    explicit SimSerialQueue(std::shared_ptr<VirtualClock> clock) : clock_(std::move(clock)) {}

    void post(std::function<void()> task) override
    {
        // Going through postAfter gives immediate tasks the same check.
        postAfter(0, std::make_shared<platform::WorkItem>(std::move(task)));
    }

    void postAfter(double seconds, std::shared_ptr<platform::WorkItem> item) override
    {
        // Work left when the queue is gone is dropped, as the real queue drops it.
        std::weak_ptr<SimSerialQueue> weak = weak_from_this();
        // The wrapper owns the item but not the queue, so pending work doesn't keep a released
        // queue alive.
        clock_->schedule(seconds, std::make_shared<platform::WorkItem>([weak, item] {
                             if (weak.lock())
                                 item->perform();
                         }));
    }

private:
    std::shared_ptr<VirtualClock> clock_;
};

} // namespace

std::shared_ptr<platform::SerialQueue> SimSerialQueueFactory::makeSerialQueue(const std::string& label)
{
    labels_.push_back(label);
    return std::make_shared<SimSerialQueue>(clock_);
}

} // namespace velmora::sim
