/*
 * Translates control commands to and from their words through one table, so the command line and
 * the instance socket share the same spelling.
 */
#include "platform/linux/desktop/ControlCommand.h"

#include <array>
#include <utility>

namespace velmora::linux_backend {

namespace {

// A new command needs a row here and a larger array size; without a row its name comes out empty
// and no text parses to it.
constexpr std::array<std::pair<ControlCommand, std::string_view>, 4> kNames{{
    {ControlCommand::press, "press"},
    {ControlCommand::release, "release"},
    {ControlCommand::toggle, "toggle"},
    {ControlCommand::cancel, "cancel"},
}};

std::optional<ControlCommand> byName(std::string_view name)
{
    for (const auto& [command, known] : kNames)
        if (name == known)
            return command;
    return std::nullopt;
}

} // namespace

std::optional<ControlCommand> controlCommandFromOption(std::string_view option)
{
    // "--press" is looked up as "press"; a bare "press" or a lone "--" gives nothing.
    if (!option.starts_with("--"))
        return std::nullopt;
    return byName(option.substr(2));
}

std::string controlCommandName(ControlCommand command)
{
    for (const auto& [known, name] : kNames)
        if (known == command)
            return std::string(name);
    return {};
}

std::optional<ControlCommand> controlCommandFromName(std::string_view name)
{
    return byName(name);
}

} // namespace velmora::linux_backend
