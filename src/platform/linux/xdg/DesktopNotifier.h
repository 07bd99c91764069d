#pragma once

#include "platform/Notifier.h"

namespace velmora::linux_backend {

/// Notifications through the desktop's notification service (org.freedesktop.Notifications on
/// the session bus). The call goes out without waiting for an answer.
class DesktopNotifier : public platform::Notifier {
public:
    void notify(const std::string& summary, const std::string& body) override;
};

} // namespace velmora::linux_backend
