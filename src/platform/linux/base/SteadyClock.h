#pragma once

#include "platform/Clock.h"

#include <chrono>

namespace velmora::linux_backend {

/// Seconds on the monotonic clock: setting the wall clock never moves it.
class SteadyClock : public platform::Clock {
public:
    double now() const override
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
};

} // namespace velmora::linux_backend
