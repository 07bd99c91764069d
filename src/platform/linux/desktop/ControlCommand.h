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
/// The line that carries a command over the single-instance socket ("control press").
std::string controlCommandLine(ControlCommand command);
/// The command of one socket line, or nothing for any other line.
std::optional<ControlCommand> controlCommandFromLine(std::string_view line);

} // namespace velmora::linux_backend
