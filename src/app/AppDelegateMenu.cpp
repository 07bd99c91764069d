#include "app/AppDelegate.h"

#include "app/MenuText.h"
#include "desktop/HotkeyKind.h"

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

// A mark only where the platform can tell whether keys may be observed.
std::string inputMonitoringTitle(platform::Accessibility& accessibility)
{
    const auto granted = accessibility.isInputMonitoringGranted();
    return (granted ? mark(*granted) : std::string()) + "Мониторинг ввода";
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
        return platform_.wording.noAccessibilityStatus;
    if (platform_.microphone->authorizationStatus() != platform::kMicAuthorized)
        return "Нужен доступ к микрофону";
    if (!platform_.accessibility->canSeeHotkey())
        return platform_.wording.noHotkeyStatus;
    if (auto advice = hotkeyAdvice(); !advice.empty())
        return advice;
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
    if (!failedRecordings.empty()) {
        auto retry = actionItem(kRetryTitle, command(&AppDelegate::retryRecognition));
        retry.enabled = !retrying_;
        menu.push_back(std::move(retry));
    }
    menu.push_back(MenuItem::separatorItem());

    std::vector<MenuItem> hotkeys;
    const HotkeyKind current = hotkeyKindOrDefault(config.hotkey);
    for (HotkeyKind kind : kAllHotkeyKinds) {
        // A key the keymap gives another role stays selectable (the layout may change back) but
        // says why it will not work now.
        std::string itemTitle = title(kind, platform_.wording);
        if (platform_.keyMonitor)
            if (auto reason = platform_.keyMonitor->hotkeyUnavailableReason(keyCode(kind)); !reason.empty())
                itemTitle += " (" + reason + ")";
        auto item = actionItem(itemTitle, clicked(&AppDelegate::selectHotkey));
        item.representedObject = std::string(rawValue(kind));
        item.checked = kind == current;
        item.enabled = platform_.wording.hotkeyAvailable[static_cast<std::size_t>(kind)];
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
    menu.push_back(microphoneMenu());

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
                       actionItem(inputMonitoringTitle(*platform_.accessibility),
                                  command(&AppDelegate::openInputMonitoringSettings))}));
    menu.push_back(MenuItem::separatorItem());
    menu.push_back(actionItem("Выйти", command(&AppDelegate::quit), "q"));
    return menu;
}

void AppDelegate::rebuildMenu()
{
    if (!statusItem)
        return;
    statusItem->setMenu(buildMenu());
    std::string text = "Velmora: " + statusLine();
    if (!lastError.empty())
        text += "\nОшибка: " + lastError;
    statusItem->setStatusText(text);
}

} // namespace velmora
