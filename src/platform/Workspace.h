#pragma once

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
    /// Opens the desktop's privacy settings pane for an anchor ("Privacy_Microphone",
    /// "Privacy_Accessibility", "Privacy_ListenEvent"); false when no such pane can be opened.
    virtual bool openPrivacySettings(const std::string& anchor) = 0;
    /// Whether `openPrivacySettings` has a pane to open for the anchor on this desktop.
    virtual bool canOpenPrivacySettings(const std::string& anchor) = 0;
};

} // namespace velmora::platform
