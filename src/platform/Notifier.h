#pragma once

#include <string>

namespace velmora::platform {

/// Desktop notifications (the pop-ups of the desktop's notification service). Main thread;
/// never blocks. A desktop without such a service silently shows nothing.
class Notifier {
public:
    virtual ~Notifier() = default;
    virtual void notify(const std::string& summary, const std::string& body) = 0;
};

} // namespace velmora::platform
