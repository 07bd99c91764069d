#pragma once

#include "platform/Menu.h"
#include "platform/Microphone.h"

#include <functional>
#include <map>
#include <string>

namespace velmora {

/// The observable state behind the setup window. Main thread only.
/// Every assignment to a published field tells the observers once, before the value changes,
/// even when the new value equals the old one: the view redraws on each notification.
class SetupModel {
public:
    explicit SetupModel(std::string initialHotkeyTitle = "правый Option ⌥");

    SetupModel(const SetupModel&) = delete;
    SetupModel& operator=(const SetupModel&) = delete;

    // ---- Published fields ----
    bool hasKey() const { return hasKey_; }
    void setHasKey(bool value);
    /// Microphone authorisation as last read: 0 not determined, 1 restricted, 2 denied, 3 authorised.
    platform::MicrophoneAccess mic() const { return mic_; }
    void setMic(platform::MicrophoneAccess value);
    bool ax() const { return ax_; }
    void setAx(bool value);
    const std::string& hotkeyTitle() const { return hotkeyTitle_; }
    void setHotkeyTitle(std::string value);
    const std::string& tryText() const { return tryText_; }
    void setTryText(std::string value);
    const std::string& keyDraft() const { return keyDraft_; }
    void setKeyDraft(std::string value);
    const std::string& keyMessage() const { return keyMessage_; }
    void setKeyMessage(std::string value);
    /// Empty while the hotkey can serve; otherwise which key to choose instead.
    const std::string& hotkeyAdvice() const { return hotkeyAdvice_; }
    void setHotkeyAdvice(std::string value);
    /// Why the key step is open when it is not simply the first run (the settings file is
    /// broken, the service refused the key); empty for the usual invitation.
    const std::string& keyDetail() const { return keyDetail_; }
    void setKeyDetail(std::string value);
    /// Whether the desktop shows the tray icon; without one the window offers the menu itself.
    bool trayAvailable() const { return trayAvailable_; }
    void setTrayAvailable(bool value);

    /// The user's own edit of the key field: a verdict on the earlier text ("not a key", "not
    /// accepted") no longer applies and goes; a check still under way keeps its line.
    void editKeyDraft(std::string value);
    /// The key line while a key is being checked.
    static constexpr const char* kCheckingKey = "Проверяю ключ…";

    /// A setup link brought a key other than the stored one: both, masked, while the user has
    /// not chosen between them; both empty otherwise. Set together, with one notification.
    const std::string& storedKeyMask() const { return storedKeyMask_; }
    const std::string& offeredKeyMask() const { return offeredKeyMask_; }
    void setKeyOffer(std::string storedMask, std::string offeredMask);
    bool hasKeyOffer() const { return !offeredKeyMask_.empty(); }

    /// Key present, microphone authorised and Accessibility trusted; computed on every read.
    bool allDone() const;

    // ---- Actions of the view's buttons (installed by the controller; empty when unset) ----
    std::function<void(const std::string&)> onSaveKey;
    std::function<void()> onRequestMic;
    std::function<void()> onOpenAX;
    std::function<void()> onFinish;
    /// The two answers to a key offer: "Заменить" and "Оставить прежний".
    std::function<void()> onReplaceKey;
    std::function<void()> onKeepKey;
    /// The application's menu as it stands now (the tray's), for the window's own menu button.
    std::function<platform::Menu()> menuProvider;

    /// `willChange` runs before every assignment to a published field. Returns an id for removal.
    int addObserver(std::function<void()> willChange);
    void removeObserver(int id);

private:
    void willChange();

    bool hasKey_ = false;
    platform::MicrophoneAccess mic_ = platform::MicrophoneAccess::notAsked;
    bool ax_ = false;
    std::string hotkeyTitle_;
    std::string tryText_;
    std::string keyDraft_;
    std::string keyMessage_;
    std::string hotkeyAdvice_;
    std::string storedKeyMask_;
    std::string offeredKeyMask_;
    std::string keyDetail_;
    bool trayAvailable_ = true;

    std::map<int, std::function<void()>> observers_;
    int nextObserverId_ = 1;
};

} // namespace velmora
