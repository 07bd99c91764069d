#pragma once

#include "platform/MainQueue.h"

#include <memory>

namespace velmora::linux_backend {

/// The main queue on the Qt event loop of the thread that creates it (the main thread, after
/// the application object exists). All posted work, delayed or not, is kept in one deadline
/// queue so that equal deadlines run in posting order; the event loop drains it.
class QtMainQueue : public platform::MainQueue {
public:
    QtMainQueue();
    ~QtMainQueue() override;
    QtMainQueue(const QtMainQueue&) = delete;
    QtMainQueue& operator=(const QtMainQueue&) = delete;

    void post(std::function<void()> task) override;
    void postAfter(double seconds, std::shared_ptr<platform::WorkItem> item) override;
    std::shared_ptr<platform::RepeatingTimer> scheduleRepeating(double intervalSeconds,
                                                                std::function<void()> tick) override;

private:
    struct Shared;
    class Timer;
    std::shared_ptr<Shared> shared_;
};

} // namespace velmora::linux_backend
