#pragma once

namespace velmora::platform {

/// The desktop's settings a permission item opens: where the microphone is switched on, where
/// assistive access is granted, and where the keyboard may be read by other applications.
enum class SettingsPane { microphone, accessibility, inputMonitoring };

/// The pane's name, for logs and tests.
inline const char* settingsPaneName(SettingsPane pane)
{
    switch (pane) {
    case SettingsPane::microphone:
        return "microphone";
    case SettingsPane::accessibility:
        return "accessibility";
    case SettingsPane::inputMonitoring:
        return "inputMonitoring";
    }
    return "";
}

} // namespace velmora::platform
