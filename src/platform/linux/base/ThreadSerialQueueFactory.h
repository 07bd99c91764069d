#pragma once

#include "platform/SerialQueue.h"

namespace velmora::linux_backend {

/// Makes serial queues that each run on a worker thread of their own.
class ThreadSerialQueueFactory : public platform::SerialQueueFactory {
public:
    std::shared_ptr<platform::SerialQueue> makeSerialQueue(const std::string& label) override;
};

} // namespace velmora::linux_backend
