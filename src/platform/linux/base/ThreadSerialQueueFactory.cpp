/*
 * Gives each caller a new queue with its own worker thread, named after the label.
 */
#include "ThreadSerialQueueFactory.h"

#include "ThreadSerialQueue.h"

namespace velmora::linux_backend {

std::shared_ptr<platform::SerialQueue> ThreadSerialQueueFactory::makeSerialQueue(const std::string& label)
{
    return std::make_shared<ThreadSerialQueue>(label);
}

} // namespace velmora::linux_backend
