#pragma once

#include "platform/StatusItem.h"

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace velmora::sim {

/// A status item that records what the core drew into it and can click its menu items.
class SimStatusItem : public platform::StatusItem {
public:
    bool hasButton() override { return buttonPresent; }
    bool setIcon(platform::StatusIcon icon, const std::string& accessibilityDescription) override;
    void clearImage() override { image.clear(); }
    void setTitle(const std::string& newTitle) override { title = newTitle; }
    void resetTintColor() override { ++tintResets; }
    void setMenu(const platform::Menu& newMenu) override;
    void setStatusText(const std::string& text) override { statusText = text; }

    /// Clicks the item reached by following `path` through submenus by title; returns false
    /// when there is no such item, it is disabled or it has no action.
    bool click(const std::vector<std::string>& path);
    /// The item reached by `path`, or nothing.
    const platform::MenuItem* find(const std::vector<std::string>& path) const;
    /// The installed menu as readable text (see `renderMenu`).
    std::string menuText() const;

    // Script
    bool buttonPresent = true;
    /// Icons that have an image; the others fail as on a desktop without them.
    std::set<platform::StatusIcon> knownIcons{platform::StatusIcon::idle, platform::StatusIcon::recording,
                                              platform::StatusIcon::working, platform::StatusIcon::failed};

    // Record
    std::string image; ///< the icon shown (its name), empty for none
    std::string accessibilityDescription;
    std::string title;
    std::string statusText;
    int tintResets = 0;
    platform::Menu menu;
    int menuInstalls = 0;
};

/// Makes `SimStatusItem`s and keeps them for inspection.
class SimStatusBar : public platform::StatusBar {
public:
    std::shared_ptr<platform::StatusItem> makeStatusItem() override;
    bool isAvailable() override { return available; }
    void setAvailabilityHandler(std::function<void(bool)> handler) override
    {
        onAvailability = std::move(handler);
    }

    /// Script: a tray host appears (true) or goes away (false); tells the core.
    void setAvailable(bool value)
    {
        available = value;
        if (onAvailability)
            onAvailability(value);
    }

    bool available = true;
    std::function<void(bool)> onAvailability;
    std::vector<std::shared_ptr<SimStatusItem>> items;
    /// The most recently made item, or null.
    std::shared_ptr<SimStatusItem> item() const { return items.empty() ? nullptr : items.back(); }
};

/// One line per item, two spaces of indent per submenu level:
/// "---" for a separator, "(off) " for a disabled item, "[x] " for a checked one, " ⌘<key>" for a key
/// equivalent, " → <object>" for a represented object, " <action>" for a first-responder action, and "<title>
/// ▸" before a submenu.
std::string renderMenu(const platform::Menu& menu);

} // namespace velmora::sim
