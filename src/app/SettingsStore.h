#pragma once

#include "config/AppConfig.h"
#include "platform/Paths.h"

#include <optional>
#include <string>

namespace velmora {

/// The settings in use and their file: load, save, and the file that could not be used, which
/// is moved aside before the first save instead of being overwritten.
class SettingsStore {
public:
    const AppConfig& config() const { return config_; }
    /// The settings to change; `save` writes them.
    AppConfig& edit() { return config_; }
    /// Why the file could not be used, or where it went when it was moved aside; empty otherwise.
    const std::optional<std::string>& error() const { return error_; }
    /// Whether the file in place is one the last load could not use (and the next save keeps).
    bool fileRejected() const { return fileRejected_; }

    /// Reads the file; a file that cannot be used gives the defaults and `error`.
    void load(platform::Paths& paths);
    /// Writes the settings. Returns the user's sentence when nothing was written.
    std::optional<std::string> save(platform::Paths& paths);
    /// Writes the settings only when the file is missing, so that there is one to open.
    void createIfMissing(platform::Paths& paths) const;

private:
    AppConfig config_;
    std::optional<std::string> error_;
    /// The file in place is the one the last load could not use; the next save keeps it.
    bool fileRejected_ = false;
};

} // namespace velmora
