#include "platform/linux/desktop/ControlCommand.h"

#include <array>
#include <utility>

namespace velmora::linux_backend {

namespace {

constexpr std::array<std::pair<ControlCommand, std::string_view>, 4> kNames{{
    {ControlCommand::press, "press"},
    {ControlCommand::release, "release"},
    {ControlCommand::toggle, "toggle"},
    {ControlCommand::cancel, "cancel"},
}};

constexpr std::string_view kLinePrefix = "control ";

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
    if (!option.starts_with("--"))
        return std::nullopt;
    return byName(option.substr(2));
}

std::string controlCommandLine(ControlCommand command)
{
    for (const auto& [known, name] : kNames)
        if (known == command)
            return std::string(kLinePrefix) + std::string(name);
    return {};
}

std::optional<ControlCommand> controlCommandFromLine(std::string_view line)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.remove_suffix(1);
    if (!line.starts_with(kLinePrefix))
        return std::nullopt;
    return byName(line.substr(kLinePrefix.size()));
}

} // namespace velmora::linux_backend
