#include "app/AppDelegate.h"

#include "app/MenuText.h"
#include "desktop/HotkeyKind.h"
#include "desktop/HotkeyMonitor.h"
#include "onboarding/SetupWindowController.h"

#include <filesystem>
#include <system_error>

namespace velmora {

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

std::string mark(bool granted)
{
    return granted ? "✓ " : "✗ ";
}

} // namespace

void AppDelegate::updateIcon()
{
    if (!statusItem || !statusItem->hasButton())
        return;
    std::string symbol = "mic";
    switch (state.kind) {
    case State::Kind::holding:
    case State::Kind::toggled:
        symbol = "mic.fill";
        break;
    case State::Kind::processing:
        symbol = "ellipsis.circle";
        break;
    case State::Kind::idle:
        symbol = lastError.empty() ? "mic" : "mic.slash";
        break;
    }
    if (statusItem->setSymbolImage(symbol, "Velmora")) {
        statusItem->setTitle("");
    } else {
        statusItem->clearImage();
        statusItem->setTitle("Kivo");
    }
    statusItem->resetTintColor();
}

std::string AppDelegate::statusLine()
{
    if (configError)
        return "config.json с ошибкой";
    if (config.apiKey.empty())
        return "Нет API-ключа";
    if (!platform_.accessibility->isProcessTrusted())
        return "Нужен Универсальный доступ";
    if (platform_.microphone->authorizationStatus() != platform::kMicAuthorized)
        return "Нужен доступ к микрофону";
    return "Готово: зажмите " + hotkeyTitle();
}

MenuItem AppDelegate::toggle(const std::string& title, bool on, const std::string& key)
{
    MenuItem item;
    item.title = title;
    item.checked = on;
    item.representedObject = key;
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    item.action = [weak](const MenuItem& clicked) {
        if (auto self = weak.lock())
            self->toggleSetting(clicked);
    };
    return item;
}

platform::Menu AppDelegate::buildMenu()
{
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    // Menu items hold the controller weakly, like every other callback of it.
    auto clicked = [weak](void (AppDelegate::*handler)(const MenuItem&)) {
        return [weak, handler](const MenuItem& item) {
            if (auto self = weak.lock())
                (self.get()->*handler)(item);
        };
    };
    auto command = [weak](void (AppDelegate::*handler)()) {
        return [weak, handler](const MenuItem&) {
            if (auto self = weak.lock())
                (self.get()->*handler)();
        };
    };
    auto actionItem = [](std::string title, std::function<void(const MenuItem&)> action,
                         std::string key = {}) {
        MenuItem item;
        item.title = std::move(title);
        item.action = std::move(action);
        item.keyEquivalent = std::move(key);
        return item;
    };

    platform::Menu menu;
    menu.push_back(disabledLine(statusLine()));
    if (configError)
        menu.push_back(disabledLine(*configError));
    if (!lastError.empty())
        menu.push_back(disabledLine("Ошибка: " + lastError));
    if (!history.empty()) {
        std::vector<MenuItem> phrases;
        for (const auto& phrase : history) {
            auto item = actionItem(menuPhraseTitle(phrase), clicked(&AppDelegate::copyHistory));
            item.representedObject = phrase;
            phrases.push_back(std::move(item));
        }
        menu.push_back(submenuItem("Последние фразы (клик копирует)", std::move(phrases)));
    }
    menu.push_back(MenuItem::separatorItem());

    std::vector<MenuItem> hotkeys;
    const HotkeyKind current = hotkeyKindOrDefault(config.hotkey);
    for (HotkeyKind kind : kAllHotkeyKinds) {
        auto item = actionItem(title(kind, platform_.wording), clicked(&AppDelegate::selectHotkey));
        item.representedObject = std::string(rawValue(kind));
        item.checked = kind == current;
        hotkeys.push_back(std::move(item));
    }
    menu.push_back(submenuItem("Горячая клавиша", std::move(hotkeys)));

    auto streamItem = actionItem("Потоковый (текст во время речи)", clicked(&AppDelegate::selectMode));
    streamItem.representedObject = "stream";
    streamItem.checked = config.mode == "stream";
    auto batchItem = actionItem("Пакетный (после отпускания)", clicked(&AppDelegate::selectMode));
    batchItem.representedObject = "batch";
    batchItem.checked = config.mode == "batch";
    menu.push_back(submenuItem("Режим распознавания", {std::move(streamItem), std::move(batchItem)}));

    menu.push_back(toggle("Короткое нажатие: старт, повторное: стоп", config.tapToToggle, "tapToToggle"));
    menu.push_back(toggle("Восстанавливать буфер обмена", config.restoreClipboard, "restoreClipboard"));
    menu.push_back(toggle("Плашка с текстом", config.showHUD, "showHUD"));
    menu.push_back(toggle("Звуки", config.sounds, "sounds"));
    menu.push_back(
        toggle("Запускать при входе в систему", platform_.loginItem->status() == 1, "launchAtLogin"));
    menu.push_back(MenuItem::separatorItem());

    menu.push_back(actionItem("Настройка и проверка…", command(&AppDelegate::showSetup), ","));
    menu.push_back(actionItem("Открыть config.json", command(&AppDelegate::openConfigAction)));
    menu.push_back(actionItem("Перечитать config.json", command(&AppDelegate::reloadConfig)));
    const bool micGranted = platform_.microphone->authorizationStatus() == platform::kMicAuthorized;
    const bool axGranted = platform_.accessibility->isProcessTrusted();
    menu.push_back(submenuItem(
        "Разрешения", {actionItem(mark(micGranted) + "Микрофон", command(&AppDelegate::openMicSettings)),
                       actionItem(mark(axGranted) + "Универсальный доступ",
                                  command(&AppDelegate::openAccessibilitySettings)),
                       actionItem("Мониторинг ввода", command(&AppDelegate::openInputMonitoringSettings))}));
    menu.push_back(MenuItem::separatorItem());
    menu.push_back(actionItem("Выйти", command(&AppDelegate::quit), "q"));
    return menu;
}

void AppDelegate::rebuildMenu()
{
    if (statusItem)
        statusItem->setMenu(buildMenu());
}

void AppDelegate::copyHistory(const MenuItem& item)
{
    if (!item.representedObject)
        return;
    platform_.pasteboard->clearContents();
    platform_.pasteboard->setString(*item.representedObject);
}

void AppDelegate::selectHotkey(const MenuItem& item)
{
    if (!item.representedObject || !parseHotkeyKind(*item.representedObject))
        return;
    config.hotkey = *item.representedObject;
    applyHotkeyKind();
    saveConfig();
}

void AppDelegate::selectMode(const MenuItem& item)
{
    if (!item.representedObject)
        return;
    config.mode = *item.representedObject;
    saveConfig();
}

void AppDelegate::toggleSetting(const MenuItem& item)
{
    if (!item.representedObject)
        return;
    const std::string& key = *item.representedObject;
    bool AppConfig::*flag = nullptr;
    if (key == "tapToToggle")
        flag = &AppConfig::tapToToggle;
    else if (key == "restoreClipboard")
        flag = &AppConfig::restoreClipboard;
    else if (key == "showHUD")
        flag = &AppConfig::showHUD;
    else if (key == "sounds")
        flag = &AppConfig::sounds;
    else if (key == "launchAtLogin")
        return switchLoginItem();
    else
        return;
    config.*flag = !(config.*flag);
    saveConfig();
}

void AppDelegate::switchLoginItem()
{
    auto& loginItem = *platform_.loginItem;
    auto error = loginItem.status() == 1 ? loginItem.unregisterItem() : loginItem.registerItem();
    if (error)
        lastError = "Автозапуск: " + error->description;
    rebuildMenu();
}

void AppDelegate::saveConfig()
{
    if (auto error = config.save(*platform_.paths))
        lastError = "Не удалось сохранить config.json: " + error->description();
    rebuildMenu();
}

void AppDelegate::openConfig()
{
    const std::string path = AppConfig::filePath(*platform_.paths);
    std::error_code ignored;
    if (!std::filesystem::exists(path, ignored))
        (void)config.save(*platform_.paths); // a failure still lets the open request go out
    platform_.workspace->openFile(path);
}

void AppDelegate::openConfigAction()
{
    openConfig();
}

void AppDelegate::reloadConfig()
{
    auto loaded = AppConfig::load(*platform_.paths);
    config = std::move(loaded.config);
    configError = std::move(loaded.message);
    applyHotkeyKind();
    lastError.clear();
    updateIcon();
    rebuildMenu();
}

void AppDelegate::openSettings(const std::string& anchor)
{
    platform_.workspace->openPrivacySettings(anchor);
}

void AppDelegate::openMicSettings()
{
    openSettings("Privacy_Microphone");
}

void AppDelegate::openAccessibilitySettings()
{
    openSettings("Privacy_Accessibility");
}

void AppDelegate::openInputMonitoringSettings()
{
    openSettings("Privacy_ListenEvent");
}

void AppDelegate::showSetup()
{
    setup->show();
}

void AppDelegate::quit()
{
    platform_.application->terminate();
}

void AppDelegate::installEditMenu()
{
    auto command = [](std::string title, std::string action, std::string key) {
        MenuItem item;
        item.title = std::move(title);
        item.firstResponderAction = std::move(action);
        item.keyEquivalent = std::move(key);
        return item;
    };
    MenuItem window;
    window.submenu = std::vector<MenuItem>{command("Закрыть окно", "performClose:", "w")};
    MenuItem edit;
    edit.submenuTitle = "Правка";
    edit.submenu = std::vector<MenuItem>{
        command("Отменить", "undo:", "z"),          command("Вырезать", "cut:", "x"),
        command("Копировать", "copy:", "c"),        command("Вставить", "paste:", "v"),
        command("Выделить всё", "selectAll:", "a"),
    };
    platform_.application->setMainMenu({window, edit});
}

} // namespace velmora
