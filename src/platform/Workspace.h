#pragma once

#include "platform/SettingsPane.h"

#include <string>

namespace velmora::platform {

/// Opens things with the desktop's default handlers. Main thread; never blocks.
/// Each call returns false when nothing could be opened.
class Workspace {
public:
    virtual ~Workspace() = default;
    virtual bool openFile(const std::string& path) = 0;
    /// Opens a text file for editing: with the default application for its type, else with the
    /// default text editor; false when neither exists.
    virtual bool openTextFile(const std::string& path) { return openFile(path); }
    /// Opens the desktop's settings pane; false when it has no such pane or it cannot be opened.
    virtual bool openSettingsPane(SettingsPane pane) = 0;
    /// Whether `openSettingsPane` has something to open for the pane on this desktop.
    virtual bool canOpenSettingsPane(SettingsPane pane) = 0;
};

} // namespace velmora::platform
