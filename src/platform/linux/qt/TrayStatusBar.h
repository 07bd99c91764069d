#pragma once

#include "platform/StatusItem.h"

#include <memory>

namespace velmora::linux_backend {

class TrayHostWatch;

/// Makes tray status items and tells whether the desktop hosts them. Without a tray host the
/// icon has nowhere to go: the core then offers another way in (the setup window).
class TrayStatusBar : public platform::StatusBar {
public:
    TrayStatusBar();
    ~TrayStatusBar() override;

    std::shared_ptr<platform::StatusItem> makeStatusItem() override;
    bool isAvailable() override;
    void setAvailabilityHandler(std::function<void(bool)> handler) override;
    static bool isTrayAvailable();

private:
    std::unique_ptr<TrayHostWatch> watch_;
};

} // namespace velmora::linux_backend
