#pragma once

#include "VirtualClock.h"
#include "platform/SerialQueue.h"

#include <memory>
#include <string>
#include <vector>

namespace velmora::sim {

/// Serial queues on virtual time. Every queue runs its work on the thread that advances the
/// clock, so work of one queue never overlaps; the labels of the queues made are recorded.
class SimSerialQueueFactory : public platform::SerialQueueFactory {
public:
    explicit SimSerialQueueFactory(std::shared_ptr<VirtualClock> clock) : clock_(std::move(clock)) {}

    std::shared_ptr<platform::SerialQueue> makeSerialQueue(const std::string& label) override;

    const std::vector<std::string>& labels() const { return labels_; }

private:
    std::shared_ptr<VirtualClock> clock_;
    std::vector<std::string> labels_;
};

} // namespace velmora::sim
