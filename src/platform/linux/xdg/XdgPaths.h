#pragma once

#include "platform/Paths.h"

namespace velmora::linux_backend {

/// Per-user folders after the XDG base directory rules: the settings live in the config home.
class XdgPaths : public platform::Paths {
public:
    std::string applicationSupportDirectory() override { return configHome(); }

    /// $XDG_CONFIG_HOME when set to an absolute path (relative ones are invalid and ignored),
    /// else $HOME/.config.
    static std::string configHome();
};

} // namespace velmora::linux_backend
