#pragma once

#include <array>
#include <string>

namespace velmora::platform {

/// User-facing texts that name things of the desktop (keys, shortcuts, settings panes).
/// The defaults are the wording of the original desktop; a backend supplies its own so that
/// users read what they see on their keyboard and screen. Settings values never change.
struct Wording {
    /// Titles of the hotkey kinds in declaration order: right Alt, Fn, right Super, right Control.
    std::array<std::string, 4> hotkeyTitles{"Правый Option ⌥", "Fn / Globe", "Правый Command ⌘",
                                            "Правый Control ⌃"};
    /// The setup model's title before its first refresh.
    std::string initialSetupHotkeyTitle = "правый Option ⌥";
    std::string noMicrophoneAccess =
        "Нет доступа к микрофону: Системные настройки → Конфиденциальность → Микрофон";
    std::string noAccessibilityPaste = "Нет Универсального доступа: текст в буфере, вставьте Cmd+V";
    /// The setup window's footer sentence while steps are open, and once all are done: they say
    /// where the application's icon lives.
    std::string setupFooterLater = "Окно можно закрыть: Velmora останется в строке меню.";
    std::string setupFooterDone = "Всё готово. Velmora живёт в строке меню вверху справа.";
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
