#include "app/AppDelegate.h"

#include "desktop/HotkeyKind.h"
#include "desktop/HotkeyMonitor.h"
#include "onboarding/SetupWindowController.h"

namespace velmora {

using platform::MenuItem;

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
    settings_.edit().hotkey = *item.representedObject;
    applyHotkeyKind();
    saveConfig();
}

void AppDelegate::selectMode(const MenuItem& item)
{
    if (!item.representedObject)
        return;
    settings_.edit().mode = *item.representedObject;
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
    settings_.edit().*flag = !(settings_.config().*flag);
    saveConfig();
}

void AppDelegate::switchLoginItem()
{
    auto& loginItem = *platform_.loginItem;
    auto error = loginItem.status() == 1 ? loginItem.unregisterItem() : loginItem.registerItem();
    if (error)
        lastError_ = "Автозапуск: " + error->description;
    rebuildMenu();
}

void AppDelegate::saveConfig()
{
    if (auto failure = settings_.save(*platform_.paths))
        lastError_ = std::move(*failure);
    rebuildMenu();
}

void AppDelegate::keepRemoteDesktopToken(const std::string& token)
{
    if (token == settings_.config().remoteDesktopRestoreToken)
        return;
    settings_.edit().remoteDesktopRestoreToken = token;
    // A token comes unasked: it never moves a file the user has yet to mend out of the way.
    if (!settings_.fileRejected())
        saveConfig();
}

void AppDelegate::openConfig()
{
    settings_.createIfMissing(*platform_.paths);
    const std::string path = AppConfig::filePath(*platform_.paths);
    // A desktop with no program for JSON nor a text editor would otherwise do nothing at all.
    if (!platform_.workspace->openTextFile(path))
        showError("Нет программы, чтобы открыть config.json: он лежит в " + path);
}

void AppDelegate::openConfigAction()
{
    openConfig();
}

void AppDelegate::reloadConfig()
{
    const std::string keyInUse = settings_.config().apiKey;
    settings_.load(*platform_.paths);
    // Another key in the file is worth a try; the same one stays refused.
    if (settings_.config().apiKey != keyInUse)
        keySetup_.keyReplaced();
    applyHotkeyKind();
    lastError_.clear();
    updateIcon();
    rebuildMenu();
    setup_->refresh();
}

void AppDelegate::openSettings(platform::SettingsPane pane)
{
    platform_.workspace->openSettingsPane(pane);
}

void AppDelegate::openMicSettings()
{
    openSettings(platform::SettingsPane::microphone);
}

void AppDelegate::openAccessibilitySettings()
{
    // Where trust is something the application can switch on itself (the accessibility bus),
    // the item does that first; the pane, or else the setup window, shows the outcome.
    (void)platform_.accessibility->isProcessTrustedWithPrompt();
    if (!platform_.workspace->openSettingsPane(platform::SettingsPane::accessibility))
        showSetup();
    rebuildMenu();
}

void AppDelegate::openInputMonitoringSettings()
{
    // Without a pane, the setup window says how this session lets the hotkey through.
    if (!platform_.workspace->openSettingsPane(platform::SettingsPane::inputMonitoring))
        showSetup();
}

void AppDelegate::showSetup()
{
    setup_->show();
}

void AppDelegate::quit()
{
    platform_.application->terminate();
}

void AppDelegate::installEditMenu()
{
    using platform::MenuCommand;
    auto command = [](std::string title, MenuCommand action, std::string key) {
        MenuItem item;
        item.title = std::move(title);
        item.command = action;
        item.keyEquivalent = std::move(key);
        return item;
    };
    MenuItem window;
    window.submenu = std::vector<MenuItem>{command("Закрыть окно", MenuCommand::closeWindow, "w")};
    MenuItem edit;
    edit.submenuTitle = "Правка";
    edit.submenu = std::vector<MenuItem>{
        command("Отменить", MenuCommand::undo, "z"),          command("Вырезать", MenuCommand::cut, "x"),
        command("Копировать", MenuCommand::copy, "c"),        command("Вставить", MenuCommand::paste, "v"),
        command("Выделить всё", MenuCommand::selectAll, "a"),
    };
    platform_.application->setMainMenu({window, edit});
}

} // namespace velmora
