#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora::linux_backend {

/// What a compositor key binding asks the running instance to do with the hotkey: go down, come
/// up, flip between the two (for desktops whose shortcuts fire only on press), or Escape.
enum class ControlCommand { press, release, toggle, cancel };

/// The command of a command-line option ("--press"), or nothing.
std::optional<ControlCommand> controlCommandFromOption(std::string_view option);
/// The name that carries a command over the single-instance socket ("press").
std::string controlCommandName(ControlCommand command);
/// The command of exactly this name, or nothing.
std::optional<ControlCommand> controlCommandFromName(std::string_view name);

} // namespace velmora::linux_backend
