#pragma once

#include "app/State.h"

#include <optional>
#include <string>
#include <vector>

namespace velmora {

/// Everything the status menu and the tray tip show, read once per rebuild: the desktop is
/// asked each question (trust, microphone, devices) once, and every line agrees with the others.
struct StatusSnapshot {
    struct HotkeyChoice {
        std::string title;
        /// The setting's value for this kind.
        std::string value;
        bool checked = false;
        bool enabled = true;
    };
    struct MicrophoneChoice {
        std::string title;
        /// The sound system's name; empty for the system default.
        std::string id;
        bool checked = false;
    };

    State state;
    /// Title of the configured hotkey.
    std::string hotkeyTitle;
    /// Empty while the configured hotkey can serve; otherwise which key to choose instead.
    std::string hotkeyAdvice;
    std::optional<std::string> configError;
    bool hasKey = false;
    bool keyRejected = false;
    bool trusted = false;
    bool microphoneGranted = false;
    bool hotkeySeen = true;
    /// Absent where the desktop cannot tell whether keys may be observed.
    std::optional<bool> inputMonitoringGranted;
    bool canOpenMicrophonePane = false;
    bool canOpenInputMonitoringPane = false;
    /// Empty when there is no error.
    std::string lastError;
    /// Newest first.
    std::vector<std::string> history;
    bool hasFailedRecordings = false;
    /// A kept recording is being recognised again.
    bool retrying = false;
    std::vector<HotkeyChoice> hotkeys;
    std::string mode;
    std::vector<MicrophoneChoice> microphones;
    bool tapToToggle = false;
    bool restoreClipboard = false;
    bool showHUD = false;
    bool sounds = false;
    bool launchAtLogin = false;
    /// This desktop's words for an untrusted process and for a hotkey that cannot reach us.
    std::string noAccessibilityStatus;
    std::string noHotkeyStatus;
};

} // namespace velmora
