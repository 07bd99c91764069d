#pragma once

#include "app/StatusSnapshot.h"
#include "platform/Menu.h"

#include <functional>
#include <string>

namespace velmora {

/// What the status menu's items do. Each receives the clicked item, whose `representedObject`
/// names the choice (a phrase, a hotkey kind, a mode, a setting, a microphone).
struct MenuActions {
    using Handler = std::function<void(const platform::MenuItem&)>;
    Handler copyPhrase;
    Handler retryRecognition;
    Handler selectHotkey;
    Handler selectMode;
    Handler selectMicrophone;
    Handler toggleSetting;
    Handler showSetup;
    Handler openConfig;
    Handler reloadConfig;
    Handler openMicrophoneSettings;
    Handler openAccessibilitySettings;
    Handler openInputMonitoringSettings;
    Handler quit;
};

/// The status menu and the tray tip as functions of a snapshot: nothing here asks the desktop.
namespace MenuModel {

inline constexpr const char* kRetryTitle = "Повторить распознавание";

/// The menu's first line: what is happening now, else what stands in the way, else "ready".
std::string statusLine(const StatusSnapshot& status);
/// "Ошибка: " and the last error.
std::string errorLine(const StatusSnapshot& status);
/// The tray icon's tip: the status line, and the error on a line of its own when the status
/// line does not already say it.
std::string statusText(const StatusSnapshot& status);
platform::Menu build(const StatusSnapshot& status, const MenuActions& actions);

} // namespace MenuModel

} // namespace velmora
