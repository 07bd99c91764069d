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
    using platform::StatusIcon;
    StatusIcon icon = StatusIcon::idle;
    switch (state.kind) {
    case State::Kind::holding:
    case State::Kind::toggled:
        icon = StatusIcon::recording;
        break;
    case State::Kind::processing:
        icon = StatusIcon::working;
        break;
    case State::Kind::idle:
        icon = lastError.empty() ? StatusIcon::idle : StatusIcon::failed;
        break;
    }
    if (statusItem->setIcon(icon, "Velmora")) {
        statusItem->setTitle("");
    } else {
        statusItem->clearImage();
        statusItem->setTitle("Kivo");
    }
    statusItem->resetTintColor();
}

std::string AppDelegate::statusLine()
{
    // What is happening right now comes first: the icon is red or busy, and the words agree.
    switch (state.kind) {
    case State::Kind::holding:
        return "Идёт запись: отпустите " + hotkeyTitle() + ", чтобы закончить";
    case State::Kind::toggled:
        return "Идёт запись: нажмите " + hotkeyTitle() + " ещё раз, чтобы закончить";
    case State::Kind::processing:
        return "Распознаю…";
    case State::Kind::idle:
        break;
    }
    if (configError)
        return "config.json с ошибкой";
    if (config.apiKey.empty())
        return "Нет API-ключа";
    if (keyRejected)
        return "Ключ не принят сервером: вставьте новый в окне настройки";
    if (!platform_.accessibility->isProcessTrusted())
        return platform_.wording.noAccessibilityStatus;
    if (platform_.microphone->access() != platform::MicrophoneAccess::granted)
        return "Нужен доступ к микрофону";
    if (!platform_.accessibility->canSeeHotkey())
        return platform_.wording.noHotkeyStatus;
    if (auto advice = hotkeyAdvice(); !advice.empty())
        return advice;
    if (!lastError.empty())
        return errorLine();
    return "Готово: зажмите " + hotkeyTitle();
}

std::string AppDelegate::errorLine() const
{
    return "Ошибка: " + lastError;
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
    const std::string status = statusLine();
    menu.push_back(disabledLine(status));
    if (configError)
        menu.push_back(disabledLine(*configError));
    if (!lastError.empty() && status != errorLine())
        menu.push_back(disabledLine(errorLine()));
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
        const bool available = platform_.wording.hotkeyAvailable[static_cast<std::size_t>(kind)];
        std::string reason;
        if (platform_.keyMonitor)
            reason = platform_.keyMonitor->hotkeyUnavailableReason(keyCode(kind));
        if (reason.empty() && !available)
            reason = platform_.wording.hotkeyUnavailableReason;
        std::string itemTitle = title(kind, platform_.wording);
        if (!reason.empty())
            itemTitle += " (" + reason + ")";
        auto item = actionItem(itemTitle, clicked(&AppDelegate::selectHotkey));
        item.representedObject = std::string(rawValue(kind));
        item.checked = kind == current;
        item.enabled = available;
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
    // Each permission item does what this desktop can do about it; one that could do nothing
    // is left out rather than shown as a dead item.
    std::vector<MenuItem> permissions;
    auto& workspace = *platform_.workspace;
    if (workspace.canOpenSettingsPane(platform::SettingsPane::microphone)) {
        const bool micGranted = platform_.microphone->access() == platform::MicrophoneAccess::granted;
        permissions.push_back(
            actionItem(mark(micGranted) + "Микрофон", command(&AppDelegate::openMicSettings)));
    }
    permissions.push_back(
        actionItem(mark(platform_.accessibility->isProcessTrusted()) + "Универсальный доступ",
                   command(&AppDelegate::openAccessibilitySettings)));
    if (workspace.canOpenSettingsPane(platform::SettingsPane::inputMonitoring) ||
        platform_.accessibility->isInputMonitoringGranted())
        permissions.push_back(actionItem(inputMonitoringTitle(*platform_.accessibility),
                                         command(&AppDelegate::openInputMonitoringSettings)));
    menu.push_back(submenuItem("Разрешения", std::move(permissions)));
    menu.push_back(MenuItem::separatorItem());
    menu.push_back(actionItem("Выйти", command(&AppDelegate::quit), "q"));
    return menu;
}

void AppDelegate::rebuildMenu()
{
    if (!statusItem)
        return;
    statusItem->setMenu(buildMenu());
    const std::string status = statusLine();
    std::string text = "Velmora: " + status;
    if (!lastError.empty() && status != errorLine())
        text += "\n" + errorLine();
    statusItem->setStatusText(text);
    announceErrors();
}

void AppDelegate::announceErrors()
{
    // A cleared error may come back later and is then news again.
    if (lastError.empty())
        announcedError_.clear();
    if (!configError)
        announcedConfigError_.clear();
    if (trayAvailable || !platform_.notifier)
        return;
    if (configError && *configError != announcedConfigError_) {
        announcedConfigError_ = *configError;
        platform_.notifier->notify("Velmora", *configError);
    }
    if (!lastError.empty() && lastError != announcedError_) {
        announcedError_ = lastError;
        platform_.notifier->notify("Velmora", errorLine());
    }
}

} // namespace velmora
