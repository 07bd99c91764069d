#pragma once

namespace velmora::platform {

/// The standard commands of the main menu, done by whatever window or input has the focus
/// rather than by an action of the item.
enum class MenuCommand { none, closeWindow, undo, cut, copy, paste, selectAll };

/// The command's name, for logs and readable menu dumps.
inline const char* menuCommandName(MenuCommand command)
{
    switch (command) {
    case MenuCommand::none:
        return "";
    case MenuCommand::closeWindow:
        return "closeWindow";
    case MenuCommand::undo:
        return "undo";
    case MenuCommand::cut:
        return "cut";
    case MenuCommand::copy:
        return "copy";
    case MenuCommand::paste:
        return "paste";
    case MenuCommand::selectAll:
        return "selectAll";
    }
    return "";
}

} // namespace velmora::platform
