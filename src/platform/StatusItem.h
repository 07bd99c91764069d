#pragma once

#include "Menu.h"
#include "StatusIcon.h"

#include <functional>
#include <memory>
#include <string>

namespace velmora::platform {

/// The application's item in the system status area (tray). Main thread.
class StatusItem {
public:
    virtual ~StatusItem() = default;

    /// False when the item has no clickable button (nothing to draw into).
    virtual bool hasButton() = 0;
    /// Shows the icon; false, and no image set, when the desktop has no image for it.
    virtual bool setIcon(StatusIcon icon, const std::string& accessibilityDescription) = 0;
    virtual void clearImage() = 0;
    virtual void setTitle(const std::string& title) = 0;
    virtual void resetTintColor() = 0;
    /// Installs a new menu, replacing the previous one.
    virtual void setMenu(const Menu& menu) = 0;
    /// The readiness and the last error in words, for desktops that show a tip on the icon;
    /// set with every new menu. Ignored where the status area has no such tip.
    virtual void setStatusText(const std::string&) {}
};

/// Creates status items. Main thread.
class StatusBar {
public:
    virtual ~StatusBar() = default;
    virtual std::shared_ptr<StatusItem> makeStatusItem() = 0;
    /// Whether the desktop shows status items at all. Without a host for them (a desktop with
    /// no tray) the item exists but nobody can see or click it.
    virtual bool isAvailable() { return true; }
    /// `handler` runs on the main thread with the new answer whenever `isAvailable` changes.
    virtual void setAvailabilityHandler(std::function<void(bool)>) {}
};

} // namespace velmora::platform
