#include "platform/linux/qt/TrayStatusBar.h"

#include "platform/linux/qt/TrayStatusItem.h"

#include <QSystemTrayIcon>

namespace velmora::linux_backend {

std::shared_ptr<platform::StatusItem> TrayStatusBar::makeStatusItem()
{
    return std::make_shared<TrayStatusItem>();
}

bool TrayStatusBar::isTrayAvailable()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

} // namespace velmora::linux_backend
