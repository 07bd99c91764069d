/*
 * Turns a status snapshot into the sentences and items of the status menu, keeping no state
 * between calls. statusLine picks one sentence by a fixed order of precedence; build and
 * statusText both start from it and add the last error only when that sentence is not already the
 * error, so the tip and the menu agree. Items carry the caller's handlers, and where several items
 * share one handler, representedObject tells it which was clicked.
 */
#include "app/MenuModel.h"

#include "app/MenuText.h"

#include <utility>

namespace velmora::MenuModel {

namespace {

using platform::MenuItem;

MenuItem disabledLine(std::string title)
{
    MenuItem item;
    item.title = std::move(title);
    item.enabled = false;
    return item;
}

MenuItem submenuItem(std::string title, std::vector<MenuItem> items)
{
    MenuItem item;
    item.title = std::move(title);
    item.submenu = std::move(items);
    return item;
}

MenuItem actionItem(std::string title, const MenuActions::Handler& action, std::string key = {})
{
    MenuItem item;
    item.title = std::move(title);
    item.action = action;
    item.keyEquivalent = std::move(key);
    return item;
}

// Extends actionItem with the value that a shared handler reads back from the clicked item;
// `checked` shows the present state and does not affect what the handler receives.
MenuItem choiceItem(std::string title, const MenuActions::Handler& action, std::string value, bool checked)
{
    MenuItem item = actionItem(std::move(title), action);
    item.representedObject = std::move(value);
    item.checked = checked;
    return item;
}

// The trailing space belongs to the mark, so callers append the title directly.
std::string mark(bool granted)
{
    return granted ? "✓ " : "✗ ";
}

} // namespace

std::string statusLine(const StatusSnapshot& status)
{
    // What is happening right now comes first: the icon is red or busy, and the words agree.
    switch (status.state.kind) {
    case State::Kind::holding:
        return "Идёт запись: отпустите " + status.hotkeyTitle + ", чтобы закончить";
    case State::Kind::toggled:
        return "Идёт запись: нажмите " + status.hotkeyTitle + " ещё раз, чтобы закончить";
    case State::Kind::processing:
        return "Распознаю…";
    case State::Kind::idle:
        break;
    }
    // Only the idle state gets this far. The first obstacle found is returned, so the order of
    // these checks is their priority: with both the key and microphone access missing, the user
    // reads about the key. The details of a config error are left to a separate line in build.
    if (status.configError)
        return "config.json с ошибкой";
    if (!status.hasKey)
        return "Нет API-ключа";
    if (status.keyRejected)
        return "Ключ не принят сервером: вставьте новый в окне настройки";
    if (!status.trusted)
        return status.noAccessibilityStatus;
    if (!status.microphoneGranted)
        return "Нужен доступ к микрофону";
    if (!status.hotkeySeen)
        return status.noHotkeyStatus;
    if (!status.hotkeyAdvice.empty())
        return status.hotkeyAdvice;
    // Reached only when nothing above applies. An error hidden by an earlier sentence is not lost,
    // because statusText and build add it on their own.
    if (!status.lastError.empty())
        return errorLine(status);
    return "Готово: зажмите " + status.hotkeyTitle;
}

std::string errorLine(const StatusSnapshot& status)
{
    return "Ошибка: " + status.lastError;
}

std::string statusText(const StatusSnapshot& status)
{
    const std::string line = statusLine(status);
    std::string text = "Velmora: " + line;
    // Comparing the finished sentences avoids repeating the precedence rules here: an error during
    // a recording gives two lines, while the same error when idle with no obstacle gives one.
    if (!status.lastError.empty() && line != errorLine(status))
        text += "\n" + errorLine(status);
    return text;
}

platform::Menu build(const StatusSnapshot& status, const MenuActions& actions)
{
    platform::Menu menu;
    const std::string line = statusLine(status);
    menu.push_back(disabledLine(line));
    if (status.configError)
        menu.push_back(disabledLine(*status.configError));
    if (!status.lastError.empty() && line != errorLine(status))
        menu.push_back(disabledLine(errorLine(status)));
    if (!status.history.empty()) {
        // The title may be shortened for display, but the whole phrase travels as the item's
        // value, so the copy handler gets the full text.
        std::vector<MenuItem> phrases;
        for (const auto& phrase : status.history)
            phrases.push_back(choiceItem(menuPhraseTitle(phrase), actions.copyPhrase, phrase, false));
        menu.push_back(submenuItem("Последние фразы (клик копирует)", std::move(phrases)));
    }
    if (status.hasFailedRecordings) {
        auto retry = actionItem(kRetryTitle, actions.retryRecognition);
        // The item stays visible but disabled while a retry runs, so this menu offers no second
        // one meanwhile.
        retry.enabled = !status.retrying;
        menu.push_back(std::move(retry));
    }
    menu.push_back(MenuItem::separatorItem());

    std::vector<MenuItem> hotkeys;
    for (const auto& choice : status.hotkeys) {
        auto item = choiceItem(choice.title, actions.selectHotkey, choice.value, choice.checked);
        // A hotkey that cannot be chosen now is still listed, only disabled.
        item.enabled = choice.enabled;
        hotkeys.push_back(std::move(item));
    }
    menu.push_back(submenuItem("Горячая клавиша", std::move(hotkeys)));

    // The mode strings serve both as the values sent to the handler and as the test for the check
    // mark; a mode equal to neither leaves both items unchecked.
    menu.push_back(submenuItem(
        "Режим распознавания",
        {choiceItem("Потоковый (текст во время речи)", actions.selectMode, "stream", status.mode == "stream"),
         choiceItem("Пакетный (после отпускания)", actions.selectMode, "batch", status.mode == "batch")}));
    // The handler receives the id; the title is for display only.
    std::vector<MenuItem> microphones;
    for (const auto& choice : status.microphones)
        microphones.push_back(choiceItem(choice.title, actions.selectMicrophone, choice.id, choice.checked));
    menu.push_back(submenuItem("Микрофон", std::move(microphones)));

    // All these settings share one handler, which can tell them apart by `key`. It is an
    // identifier rather than display text or a keyboard shortcut, so it must not change along with
    // the title. `on` is the current value, not the one the click asks for.
    auto toggle = [&](std::string title, bool on, std::string key) {
        return choiceItem(std::move(title), actions.toggleSetting, std::move(key), on);
    };
    menu.push_back(toggle("Короткое нажатие: старт, повторное: стоп", status.tapToToggle, "tapToToggle"));
    menu.push_back(toggle("Восстанавливать буфер обмена", status.restoreClipboard, "restoreClipboard"));
    menu.push_back(toggle("Плашка с текстом", status.showHUD, "showHUD"));
    menu.push_back(toggle("Звуки", status.sounds, "sounds"));
    menu.push_back(toggle("Запускать при входе в систему", status.launchAtLogin, "launchAtLogin"));
    menu.push_back(MenuItem::separatorItem());

    menu.push_back(actionItem("Настройка и проверка…", actions.showSetup, ","));
    menu.push_back(actionItem("Открыть config.json", actions.openConfig));
    menu.push_back(actionItem("Перечитать config.json", actions.reloadConfig));
    // Each permission item does what this desktop can do about it; one that could do nothing
    // is left out rather than shown as a dead item.
    std::vector<MenuItem> permissions;
    if (status.canOpenMicrophonePane)
        permissions.push_back(
            actionItem(mark(status.microphoneGranted) + "Микрофон", actions.openMicrophoneSettings));
    // Added unconditionally, so the permissions submenu is never empty; the entries before and
    // after it depend on the snapshot.
    permissions.push_back(
        actionItem(mark(status.trusted) + "Универсальный доступ", actions.openAccessibilitySettings));
    // A mark only where the desktop can tell whether keys may be observed.
    if (status.canOpenInputMonitoringPane || status.inputMonitoringGranted)
        permissions.push_back(actionItem(
            (status.inputMonitoringGranted ? mark(*status.inputMonitoringGranted) : std::string()) +
                "Мониторинг ввода",
            actions.openInputMonitoringSettings));
    menu.push_back(submenuItem("Разрешения", std::move(permissions)));
    menu.push_back(MenuItem::separatorItem());
    menu.push_back(actionItem("Выйти", actions.quit, "q"));
    return menu;
}

} // namespace velmora::MenuModel
