#include "platform/linux/qt/TrayStatusBar.h"

#include "platform/linux/qt/TrayHostWatch.h"
#include "platform/linux/qt/TrayStatusItem.h"

#include <QSystemTrayIcon>

namespace velmora::linux_backend {

TrayStatusBar::TrayStatusBar() = default;
TrayStatusBar::~TrayStatusBar() = default;

std::shared_ptr<platform::StatusItem> TrayStatusBar::makeStatusItem()
{
    return std::make_shared<TrayStatusItem>();
}

bool TrayStatusBar::isAvailable()
{
    // Started on first use: the watch follows the choice Qt makes at the first icon.
    if (!watch_)
        watch_ = std::make_unique<TrayHostWatch>();
    return watch_->available();
}

void TrayStatusBar::setAvailabilityHandler(std::function<void(bool)> handler)
{
    if (!watch_)
        watch_ = std::make_unique<TrayHostWatch>();
    watch_->onChange = std::move(handler);
}

bool TrayStatusBar::isTrayAvailable()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

} // namespace velmora::linux_backend
