#pragma once

#include "platform/StatusItem.h"

namespace velmora::linux_backend {

/// Makes tray status items. Without a tray host the icon has nowhere to go: callers ask
/// `isTrayAvailable` and offer another way in (the setup window).
class TrayStatusBar : public platform::StatusBar {
public:
    std::shared_ptr<platform::StatusItem> makeStatusItem() override;
    static bool isTrayAvailable();
};

} // namespace velmora::linux_backend
