#pragma once

#include <QString>

namespace velmora::linux_backend {

/// Shows one desktop notification (org.freedesktop.Notifications on the session bus) and waits
/// at most `timeoutMs` for the server to take it; false when there is no bus or no server.
/// Needs a QCoreApplication.
bool sendDesktopNotification(const QString& summary, const QString& body, int timeoutMs = 2000);

} // namespace velmora::linux_backend
