#include "app/AppDelegate.h"

#include "audio/AudioRecorder.h"
#include "client/StreamingSession.h"
#include "desktop/HUD.h"
#include "desktop/HotkeyKind.h"
#include "desktop/HotkeyMonitor.h"
#include "onboarding/SetupWindowController.h"

#include <algorithm>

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
    : platform_(std::move(platform)), hud_(std::make_shared<HUD>(platform_.hudPanel, platform_.mainQueue)),
      setup_(std::make_shared<SetupWindowController>(platform_))
{
}

AppDelegate::~AppDelegate()
{
    // The poller holds the controller weakly, but its timer would otherwise stay scheduled.
    if (permissionTimer_)
        permissionTimer_->invalidate();
    // A recording in progress would otherwise keep the microphone open with nobody to stop it.
    discardRecording();
}

void AppDelegate::applicationDidFinishLaunching()
{
    settings_.load(*platform_.paths);

    statusItem_ = platform_.statusBar->makeStatusItem();
    trayAvailable_ = platform_.statusBar->isAvailable();
    setup_->model->setTrayAvailable(trayAvailable_);

    hotkey_ =
        std::make_shared<HotkeyMonitor>(platform_.keyMonitor, hotkeyKindOrDefault(settings_.config().hotkey));
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    hotkey_->onDown = [weak] {
        if (auto self = weak.lock())
            self->hotkeyDown();
    };
    hotkey_->onUp = [weak] {
        if (auto self = weak.lock())
            self->hotkeyUp();
    };
    hotkey_->onOtherKey = [weak](platform::KeyCode keyCode) {
        if (auto self = weak.lock())
            self->otherKey(keyCode);
    };
    hotkey_->start();
    // Another layout (setxkbmap, the desktop's own switcher) may turn the hotkey into AltGr or a
    // layout switch, or back: the menu's mark and the setup window follow at once.
    platform_.keyMonitor->setKeymapChangeHandler([weak] {
        auto self = weak.lock();
        if (!self)
            return;
        self->rebuildMenu();
        if (self->setup_)
            self->setup_->refresh();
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
    if (!trayAvailable_)
        setup_->show();

    platform_.mainQueue->postDelayed(kSetupCheckDelay, [weak] {
        auto self = weak.lock();
        if (!self)
            return;
        if (!self->setup_->model->allDone())
            self->setup_->refresh();
        if (self->settings_.config().apiKey.empty() || !self->platform_.accessibility->isProcessTrusted() ||
            self->platform_.microphone->access() != platform::MicrophoneAccess::granted)
            self->setup_->show();
    });
}

void AppDelegate::requestPermissions()
{
    axTrusted_ = platform_.accessibility->isProcessTrusted();
    hotkeySeen_ = platform_.accessibility->canSeeHotkey();
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    permissionTimer_ = platform_.mainQueue->scheduleRepeating(kTrustPollInterval, [weak] {
        auto self = weak.lock();
        if (!self)
            return;
        // A hotkey that starts to reach us (the first command of a compositor binding) changes
        // the status line too; the monitors stay as they are.
        const bool seen = self->platform_.accessibility->canSeeHotkey();
        if (seen != self->hotkeySeen_) {
            self->hotkeySeen_ = seen;
            self->rebuildMenu();
        }
        const bool trusted = self->platform_.accessibility->isProcessTrusted();
        if (trusted == self->axTrusted_)
            return;
        self->axTrusted_ = trusted;
        // Global keyboard monitoring depends on the trust: reinstall the monitors.
        self->hotkey_->start();
        self->rebuildMenu();
    });
}

void AppDelegate::trayAvailabilityChanged(bool available)
{
    if (available == trayAvailable_)
        return;
    trayAvailable_ = available;
    setup_->model->setTrayAvailable(available);
    rebuildMenu(); // errors that stand go out as notifications now
    // Without an icon the window is the only way in: never leave the user with nothing on screen.
    if (!available && !(setup_->window && setup_->window->isVisible()))
        setup_->show();
}

std::string AppDelegate::hotkeyTitle() const
{
    if (platform_.keyMonitor) {
        if (auto desktopKey = platform_.keyMonitor->desktopKeyTitle(); !desktopKey.empty())
            return desktopKey;
    }
    return title(hotkeyKindOrDefault(settings_.config().hotkey), platform_.wording);
}

double AppDelegate::hotkeyEventTime() const
{
    const double now = platform_.clock->now();
    const auto at = hotkey_ ? hotkey_->eventTime() : std::nullopt;
    return at ? std::min(*at, now) : now;
}

std::string AppDelegate::hotkeyAdvice() const
{
    // A key the desktop binds is the user's choice there: what the keymap does with ours is moot.
    if (!platform_.keyMonitor || !platform_.keyMonitor->desktopKeyTitle().empty())
        return {};
    const HotkeyKind current = hotkeyKindOrDefault(settings_.config().hotkey);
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
    if (!hotkey_)
        return;
    hotkey_->kind = hotkeyKindOrDefault(settings_.config().hotkey);
    hotkey_->start();
}

} // namespace velmora
