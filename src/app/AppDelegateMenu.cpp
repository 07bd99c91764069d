/*
 * Derives what the status item shows from the controller's current state. snapshot gathers
 * recorder state, settings, permissions and errors into one StatusSnapshot, menuActions binds the
 * menu's handlers to this controller, and MenuModel turns the two into a menu. rebuildMenu pushes
 * the result to the status item and then lets announceErrors report through notifications where
 * there is no tray. The icon is set separately by updateIcon, so code that changes the machine
 * state or lastError_ has to call both when both are affected.
 */
#include "app/AppDelegate.h"

#include "app/MenuModel.h"
#include "desktop/HotkeyKind.h"

namespace velmora {

using platform::MenuItem;

void AppDelegate::updateIcon()
{
    if (!statusItem_ || !statusItem_->hasButton())
        return;
    using platform::StatusIcon;
    StatusIcon icon = StatusIcon::idle;
    switch (machine_.state().kind) {
    case State::Kind::holding:
    case State::Kind::toggled:
        icon = StatusIcon::recording;
        break;
    case State::Kind::processing:
        icon = StatusIcon::working;
        break;
    case State::Kind::idle:
        // An error shows only while idle: a new recording covers the failed icon, which returns
        // afterwards if lastError_ is still set.
        icon = lastError_.empty() ? StatusIcon::idle : StatusIcon::failed;
        break;
    }
    // Each branch undoes the other, so an icon and the text standing in for it are never left side
    // by side.
    if (statusItem_->setIcon(icon, "Velmora")) {
        statusItem_->setTitle("");
    } else {
        statusItem_->clearImage();
        statusItem_->setTitle("Kivo");
    }
    statusItem_->resetTintColor();
}

StatusSnapshot AppDelegate::snapshot()
{
    StatusSnapshot status;
    const AppConfig& config = settings_.config();
    status.state = machine_.state();
    status.hotkeyTitle = hotkeyTitle();
    status.hotkeyAdvice = hotkeyAdvice();
    status.configError = settings_.error();
    // Separate from keyRejected: a stored key that the service refused sets both flags.
    status.hasKey = !config.apiKey.empty();
    status.keyRejected = keySetup_.refused();
    auto& accessibility = *platform_.accessibility;
    status.trusted = accessibility.isProcessTrusted();
    status.microphoneGranted = platform_.microphone->access() == platform::MicrophoneAccess::granted;
    status.hotkeySeen = accessibility.canSeeHotkey();
    status.inputMonitoringGranted = accessibility.isInputMonitoringGranted();
    status.canOpenMicrophonePane =
        platform_.workspace->canOpenSettingsPane(platform::SettingsPane::microphone);
    status.canOpenInputMonitoringPane =
        platform_.workspace->canOpenSettingsPane(platform::SettingsPane::inputMonitoring);
    status.lastError = lastError_;
    status.history = delivery_.history();
    status.hasFailedRecordings = !failedRecordings_.empty();
    status.retrying = retrying_.has_value();

    const HotkeyKind current = hotkeyKindOrDefault(config.hotkey);
    // The kind's numeric value is the index into hotkeyAvailable, so that table must follow the
    // order of the enum.
    for (HotkeyKind kind : kAllHotkeyKinds) {
        // A key the keymap gives another role stays selectable (the layout may change back) but
        // says why it will not work now.
        const bool available = platform_.wording.hotkeyAvailable[static_cast<std::size_t>(kind)];
        std::string reason;
        if (platform_.keyMonitor)
            reason = platform_.keyMonitor->hotkeyUnavailableReason(keyCode(kind));
        // The key monitor's own reason wins; the general wording fills in only when the monitor
        // gave none and the table marks the key unavailable.
        if (reason.empty() && !available)
            reason = platform_.wording.hotkeyUnavailableReason;
        std::string itemTitle = title(kind, platform_.wording);
        if (!reason.empty())
            itemTitle += " (" + reason + ")";
        // The last field follows the table alone: a reason from the monitor alters the title but
        // leaves available true.
        status.hotkeys.push_back({itemTitle, std::string(rawValue(kind)), kind == current, available});
    }
    status.mode = config.mode;
    status.microphones = microphoneChoices();
    status.tapToToggle = config.tapToToggle;
    status.restoreClipboard = config.restoreClipboard;
    status.showHUD = config.showHUD;
    status.sounds = config.sounds;
    // The same test as in switchLoginItem, so the mark shown and what a click does agree; any
    // status other than 1 counts as off.
    status.launchAtLogin = platform_.loginItem->status() == 1;
    status.noAccessibilityStatus = platform_.wording.noAccessibilityStatus;
    status.noHotkeyStatus = platform_.wording.noHotkeyStatus;
    return status;
}

MenuActions AppDelegate::menuActions()
{
    // Menu items hold the controller weakly, like every other callback of it.
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    // Passes the clicked item on, for handlers that read its representedObject. The locked pointer
    // keeps the controller alive until the handler returns.
    auto clicked = [weak](void (AppDelegate::*handler)(const MenuItem&)) -> MenuActions::Handler {
        return [weak, handler](const MenuItem& item) {
            if (auto self = weak.lock())
                (self.get()->*handler)(item);
        };
    };
    // For handlers that take no argument; the item is dropped.
    auto command = [weak](void (AppDelegate::*handler)()) -> MenuActions::Handler {
        return [weak, handler](const MenuItem&) {
            if (auto self = weak.lock())
                (self.get()->*handler)();
        };
    };
    MenuActions actions;
    actions.copyPhrase = clicked(&AppDelegate::copyHistory);
    actions.retryRecognition = command(&AppDelegate::retryRecognition);
    actions.selectHotkey = clicked(&AppDelegate::selectHotkey);
    actions.selectMode = clicked(&AppDelegate::selectMode);
    actions.selectMicrophone = clicked(&AppDelegate::selectMicrophone);
    actions.toggleSetting = clicked(&AppDelegate::toggleSetting);
    actions.showSetup = command(&AppDelegate::showSetup);
    actions.openConfig = command(&AppDelegate::openConfigAction);
    actions.reloadConfig = command(&AppDelegate::reloadConfig);
    actions.openMicrophoneSettings = command(&AppDelegate::openMicSettings);
    actions.openAccessibilitySettings = command(&AppDelegate::openAccessibilitySettings);
    actions.openInputMonitoringSettings = command(&AppDelegate::openInputMonitoringSettings);
    actions.quit = command(&AppDelegate::quit);
    return actions;
}

// Leaves the status item alone, so the setup window can offer the same menu even when there is
// none.
platform::Menu AppDelegate::buildMenu()
{
    return MenuModel::build(snapshot(), menuActions());
}

void AppDelegate::rebuildMenu()
{
    if (!statusItem_)
        return;
    // One snapshot serves both the menu and the status text, so they cannot disagree.
    const StatusSnapshot status = snapshot();
    statusItem_->setMenu(MenuModel::build(status, menuActions()));
    statusItem_->setStatusText(MenuModel::statusText(status));
    announceErrors();
}

// Runs at every rebuild, so it remembers the last text announced: error A notifies once, stays
// silent while it stands, and notifies again if a rebuild saw it cleared in between.
void AppDelegate::announceErrors()
{
    // A cleared error may come back later and is then news again.
    if (lastError_.empty())
        announcedError_.clear();
    if (!settings_.error())
        announcedConfigError_.clear();
    // Nothing is marked as announced on this path, so an error still standing when the tray goes
    // away is reported then.
    if (trayAvailable_ || !platform_.notifier)
        return;
    if (settings_.error() && *settings_.error() != announcedConfigError_) {
        announcedConfigError_ = *settings_.error();
        platform_.notifier->notify("Velmora", *settings_.error());
    }
    // Remembered apart from the configuration error, so a change in one does not repeat the other.
    if (!lastError_.empty() && lastError_ != announcedError_) {
        announcedError_ = lastError_;
        platform_.notifier->notify("Velmora", "Ошибка: " + lastError_);
    }
}

} // namespace velmora
