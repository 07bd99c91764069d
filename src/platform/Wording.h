#pragma once

#include <array>
#include <string>

namespace velmora::platform {

/// User-facing texts that name things of the desktop (keys, shortcuts, settings panes). The
/// defaults suit a Linux desktop with a tray; a backend changes what its desktop calls
/// otherwise, so that users read what they see on their keyboard and screen. Settings values
/// never change.
struct Wording {
    /// Titles of the hotkey kinds in declaration order: right Alt, Fn, right Super, right Control.
    std::array<std::string, 4> hotkeyTitles{"Правый Alt", "Fn", "Правый Super", "Правый Ctrl"};
    /// The setup model's title before its first refresh.
    std::string initialSetupHotkeyTitle = "правый Alt";
    std::string noMicrophoneAccess =
        "Нет доступа к микрофону: проверьте, что он подключён и не выключен в настройках звука";
    std::string noAccessibilityPaste = "Нет Универсального доступа: текст в буфере, вставьте Ctrl+V";
    /// The setup window's footer sentence while steps are open, and once all are done: they say
    /// where the application's icon lives (the panel's notification area, wherever the desktop
    /// puts the panel).
    std::string setupFooterLater = "Окно можно закрыть: Velmora останется значком в области уведомлений.";
    std::string setupFooterDone = "Всё готово. Velmora живёт значком в области уведомлений на панели.";
    /// The same two sentences on a desktop that shows no status icon: the window is the way
    /// back, opened again by starting the application once more.
    std::string setupFooterLaterNoTray =
        "Окно можно закрыть: Velmora продолжит работать. Вернуть окно: запустите Velmora ещё раз.";
    std::string setupFooterDoneNoTray = "Всё готово. Окно можно закрыть: Velmora продолжит работать. Вернуть "
                                        "окно: запустите Velmora ещё раз.";
    /// Said of a hotkey kind this keyboard cannot report, beside its menu title.
    std::string hotkeyUnavailableReason = "недоступна на этой клавиатуре";
    /// Which hotkey kinds this keyboard can report, in the order of `hotkeyTitles`; a kind it
    /// cannot report is shown but cannot be chosen.
    std::array<bool, 4> hotkeyAvailable{true, true, true, true};
    /// The status line when the process is not trusted.
    std::string noAccessibilityStatus = "Нужен Универсальный доступ";
    /// The status line when the hotkey cannot reach the application.
    std::string noHotkeyStatus = "Клавиша не видна приложению";
};

} // namespace velmora::platform
