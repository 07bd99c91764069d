#pragma once

#include "VirtualClock.h"
#include "platform/MainQueue.h"

#include <memory>

namespace velmora::sim {

/// The main queue on virtual time. Work runs when the test advances the clock.
class SimMainQueue : public platform::MainQueue {
public:
    explicit SimMainQueue(std::shared_ptr<VirtualClock> clock) : clock_(std::move(clock)) {}

    void post(std::function<void()> task) override;
    void postAfter(double seconds, std::shared_ptr<platform::WorkItem> item) override;
    std::shared_ptr<platform::RepeatingTimer> scheduleRepeating(double intervalSeconds,
                                                                std::function<void()> tick) override;

    /// Timers created so far that are still valid (for lifecycle checks).
    std::size_t validTimerCount() const;

private:
    class Timer;
    std::shared_ptr<VirtualClock> clock_;
    std::vector<std::weak_ptr<Timer>> timers_;
};

} // namespace velmora::sim
