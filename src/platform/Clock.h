#pragma once

namespace velmora::platform {

/// Monotonic time in seconds from an arbitrary origin, for elapsed times (holding time,
/// streaming wait). Any thread. A wall-clock jump never moves it.
class Clock {
public:
    virtual ~Clock() = default;
    virtual double now() const = 0;
};

} // namespace velmora::platform
