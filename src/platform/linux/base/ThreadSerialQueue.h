#pragma once

#include "platform/SerialQueue.h"

#include <memory>
#include <string>
#include <thread>

namespace velmora::linux_backend {

/// A serial queue on one worker thread: work runs one item at a time in deadline order
/// (equal deadlines in posting order). When the last reference goes, the thread finishes the
/// item it is running, drops what is still queued and ends; that may happen from inside the
/// queue's own work, which must not wait for itself.
class ThreadSerialQueue : public platform::SerialQueue {
public:
    explicit ThreadSerialQueue(const std::string& label);
    ~ThreadSerialQueue() override;
    ThreadSerialQueue(const ThreadSerialQueue&) = delete;
    ThreadSerialQueue& operator=(const ThreadSerialQueue&) = delete;

    void post(std::function<void()> task) override;
    void postAfter(double seconds, std::shared_ptr<platform::WorkItem> item) override;

private:
    struct Worker;
    std::shared_ptr<Worker> worker_;
    std::thread thread_;
};

} // namespace velmora::linux_backend
