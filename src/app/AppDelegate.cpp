#include "app/AppDelegate.h"

#include "audio/AudioRecorder.h"
#include "client/StreamingSession.h"
#include "desktop/HUD.h"
#include "desktop/HotkeyKind.h"
#include "desktop/HotkeyMonitor.h"
#include "onboarding/SetupWindowController.h"

namespace velmora {

namespace {
constexpr double kSetupCheckDelay = 1.2;
constexpr double kTrustPollInterval = 2.0;

// "<key> <reason>" as one sentence. A reason saying the key is absent takes the key's name in
// the genitive ("Правого Alt нет на этой раскладке").
std::string keyWithReason(const std::string& keyTitle, const std::string& reason)
{
    const std::string absent = "нет ";
    const std::string right = "Правый ";
    if (reason.rfind(absent, 0) == 0 && keyTitle.rfind(right, 0) == 0)
        return "Правого " + keyTitle.substr(right.size()) + " " + reason;
    return keyTitle + " " + reason;
}
} // namespace

AppDelegate::AppDelegate(platform::Platform platform)
    : hud(std::make_shared<HUD>(platform.hudPanel, platform.mainQueue)),
      setup(std::make_shared<SetupWindowController>(platform)), platform_(std::move(platform))
{
}

AppDelegate::~AppDelegate()
{
    // The poller holds the controller weakly, but its timer would otherwise stay scheduled.
    if (permissionTimer)
        permissionTimer->invalidate();
    // A recording in progress would otherwise keep the microphone open with nobody to stop it.
    discardRecording();
}

void AppDelegate::applicationDidFinishLaunching()
{
    auto loaded = AppConfig::load(*platform_.paths);
    config = std::move(loaded.config);
    configError = std::move(loaded.message);
    configFileRejected_ = configError.has_value();

    statusItem = platform_.statusBar->makeStatusItem();
    trayAvailable = platform_.statusBar->isAvailable();
    setup->model->setTrayAvailable(trayAvailable);

    hotkey = std::make_shared<HotkeyMonitor>(platform_.keyMonitor, hotkeyKindOrDefault(config.hotkey));
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    hotkey->onDown = [weak] {
        if (auto self = weak.lock())
            self->hotkeyDown();
    };
    hotkey->onUp = [weak] {
        if (auto self = weak.lock())
            self->hotkeyUp();
    };
    hotkey->onOtherKey = [weak](platform::KeyCode keyCode) {
        if (auto self = weak.lock())
            self->otherKey(keyCode);
    };
    hotkey->start();
    // Another layout (setxkbmap, the desktop's own switcher) may turn the hotkey into AltGr or a
    // layout switch, or back: the menu's mark and the setup window follow at once.
    platform_.keyMonitor->setKeymapChangeHandler([weak] {
        auto self = weak.lock();
        if (!self)
            return;
        self->rebuildMenu();
        if (self->setup)
            self->setup->refresh();
    });

    requestPermissions();
    watchMicrophones();

    updateIcon();
    rebuildMenu();
    configureSetup();
    installEditMenu();
    platform_.statusBar->setAvailabilityHandler([weak](bool available) {
        if (auto self = weak.lock())
            self->trayAvailabilityChanged(available);
    });
    if (!trayAvailable)
        setup->show();

    platform_.mainQueue->postDelayed(kSetupCheckDelay, [weak] {
        auto self = weak.lock();
        if (!self)
            return;
        if (!self->setup->model->allDone())
            self->setup->refresh();
        if (self->config.apiKey.empty() || !self->platform_.accessibility->isProcessTrusted() ||
            self->platform_.microphone->access() != platform::MicrophoneAccess::granted)
            self->setup->show();
    });
}

void AppDelegate::requestPermissions()
{
    axTrusted = platform_.accessibility->isProcessTrusted();
    hotkeySeen = platform_.accessibility->canSeeHotkey();
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    permissionTimer = platform_.mainQueue->scheduleRepeating(kTrustPollInterval, [weak] {
        auto self = weak.lock();
        if (!self)
            return;
        // A hotkey that starts to reach us (the first command of a compositor binding) changes
        // the status line too; the monitors stay as they are.
        const bool seen = self->platform_.accessibility->canSeeHotkey();
        if (seen != self->hotkeySeen) {
            self->hotkeySeen = seen;
            self->rebuildMenu();
        }
        const bool trusted = self->platform_.accessibility->isProcessTrusted();
        if (trusted == self->axTrusted)
            return;
        self->axTrusted = trusted;
        // Global keyboard monitoring depends on the trust: reinstall the monitors.
        self->hotkey->start();
        self->rebuildMenu();
    });
}

void AppDelegate::trayAvailabilityChanged(bool available)
{
    if (available == trayAvailable)
        return;
    trayAvailable = available;
    setup->model->setTrayAvailable(available);
    rebuildMenu(); // errors that stand go out as notifications now
    // Without an icon the window is the only way in: never leave the user with nothing on screen.
    if (!available && !(setup->window && setup->window->isVisible()))
        setup->show();
}

std::string AppDelegate::hotkeyTitle() const
{
    return title(hotkeyKindOrDefault(config.hotkey), platform_.wording);
}

std::string AppDelegate::hotkeyAdvice() const
{
    if (!platform_.keyMonitor)
        return {};
    const HotkeyKind current = hotkeyKindOrDefault(config.hotkey);
    const std::string reason = platform_.keyMonitor->hotkeyUnavailableReason(keyCode(current));
    if (reason.empty())
        return {};
    // Right Control first: it exists on nearly every keyboard and no layout gives it a role.
    for (HotkeyKind candidate :
         {HotkeyKind::rightControl, HotkeyKind::rightSuper, HotkeyKind::rightAlt, HotkeyKind::fn}) {
        if (candidate != current && platform_.keyMonitor->hotkeyUnavailableReason(keyCode(candidate)).empty())
            return keyWithReason(hotkeyTitle(), reason) + ": выберите «" +
                   title(candidate, platform_.wording) + "» в меню «Горячая клавиша»";
    }
    return keyWithReason(hotkeyTitle(), reason) + ": выберите другую клавишу в меню «Горячая клавиша»";
}

void AppDelegate::applyHotkeyKind()
{
    if (!hotkey)
        return;
    hotkey->kind = hotkeyKindOrDefault(config.hotkey);
    hotkey->start();
}

} // namespace velmora
