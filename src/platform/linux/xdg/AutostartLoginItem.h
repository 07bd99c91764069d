#pragma once

#include "platform/LoginItem.h"

#include <string>

namespace velmora::linux_backend {

/// Launch at login as an XDG autostart entry: <config home>/autostart/velmora.desktop, where
/// the config home is $XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
class AutostartLoginItem : public platform::LoginItem {
public:
    /// `executable`: what the entry starts (this program's absolute path).
    explicit AutostartLoginItem(std::string executable);

    int status() override;
    std::optional<platform::PlatformError> registerItem() override;
    std::optional<platform::PlatformError> unregisterItem() override;

    static std::string entryPath();
    /// The entry's text; the path is quoted as desktop entries require.
    static std::string entryText(const std::string& executable);

private:
    std::string executable_;
};

} // namespace velmora::linux_backend
