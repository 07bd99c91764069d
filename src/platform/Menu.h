#pragma once

#include "platform/MenuCommand.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velmora::platform {

/// A menu as plain data, built by the core and rendered by a backend.
struct MenuItem {
    bool separator = false;
    std::string title;
    bool enabled = true;
    bool checked = false;
    /// One character with the platform's default modifier, or empty.
    std::string keyEquivalent;
    std::optional<std::string> representedObject;
    /// Called on the main thread with the clicked item; empty for items without an action.
    std::function<void(const MenuItem&)> action;
    /// A standard editing or window command of the main menu, done by whatever has the
    /// focus; `none` for ordinary items.
    MenuCommand command = MenuCommand::none;
    std::optional<std::vector<MenuItem>> submenu;
    std::string submenuTitle;

    static MenuItem separatorItem()
    {
        MenuItem item;
        item.separator = true;
        return item;
    }
};

using Menu = std::vector<MenuItem>;

} // namespace velmora::platform
