#include "SimMainQueue.h"

namespace velmora::sim {

class SimMainQueue::Timer : public platform::RepeatingTimer, public std::enable_shared_from_this<Timer> {
public:
    Timer(std::shared_ptr<VirtualClock> clock, double interval, std::function<void()> tick)
        : clock_(std::move(clock)), interval_(interval), tick_(std::move(tick))
    {
    }

    void arm()
    {
        // Only the clock holds the scheduled item, and the item holds the timer, as a run loop
        // holds a scheduled timer until it is invalidated. The timer itself only looks the item
        // and the clock up: holding either would make a cycle that outlives the test.
        auto clock = clock_.lock();
        if (!clock)
            return;
        auto self = shared_from_this();
        auto next = std::make_shared<platform::WorkItem>([self] {
            if (self->valid_) {
                self->arm(); // re-arm first so a tick that invalidates the timer wins
                self->tick_();
            }
        });
        next_ = next;
        clock->schedule(interval_, std::move(next));
    }

    void invalidate() override
    {
        valid_ = false;
        if (auto next = next_.lock())
            next->cancel();
        next_.reset();
    }
    bool isValid() const override { return valid_; }

private:
    std::weak_ptr<VirtualClock> clock_;
    double interval_;
    std::function<void()> tick_;
    std::weak_ptr<platform::WorkItem> next_;
    bool valid_ = true;
};

void SimMainQueue::post(std::function<void()> task)
{
    clock_->schedule(0, std::make_shared<platform::WorkItem>(std::move(task)));
}

void SimMainQueue::postAfter(double seconds, std::shared_ptr<platform::WorkItem> item)
{
    clock_->schedule(seconds, std::move(item));
}

std::shared_ptr<platform::RepeatingTimer> SimMainQueue::scheduleRepeating(double intervalSeconds,
                                                                          std::function<void()> tick)
{
    auto timer = std::make_shared<Timer>(clock_, intervalSeconds, std::move(tick));
    timer->arm();
    timers_.push_back(timer);
    return timer;
}

std::size_t SimMainQueue::validTimerCount() const
{
    std::size_t count = 0;
    for (const auto& weak : timers_)
        if (auto timer = weak.lock(); timer && timer->isValid())
            ++count;
    return count;
}

} // namespace velmora::sim
