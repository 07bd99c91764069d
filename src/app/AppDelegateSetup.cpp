#include "app/AccessKey.h"
#include "app/AppDelegate.h"
#include "app/SetupLink.h"
#include "client/KivoAPI.h"
#include "client/WAV.h"
#include "config/BuildConfig.h"
#include "desktop/HUD.h"
#include "onboarding/SetupWindowController.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace velmora {

namespace {

constexpr const char* kNoKeyInLink = "Ссылка установки повреждена: в ней нет ключа";
constexpr const char* kKeyInLinkNotAKey = "Ссылка установки повреждена: ключ не распознан";
constexpr const char* kNotAKeyPrefix = "Это не похоже на ключ: он начинается с ";
constexpr const char* kRejectedKeyLine = "Сервер не принял ключ. Попросите новую ссылку";
constexpr const char* kRejectedError = "Ключ не принят сервером. Попросите новую ссылку";
constexpr const char* kSaved = "Ключ сохранён";
constexpr const char* kOffered = "Ссылка принесла другой ключ: подтвердите замену в окне настройки";

constexpr double kSavedHideSeconds = 2.5;
constexpr double kErrorHideSeconds = 3.5;

// Half a second of silence: enough for the service to authenticate the upload, cheap to send.
constexpr std::uint32_t kTestSampleRate = 16000;
constexpr std::size_t kTestSilenceBytes = 16000;

// Only an explicit rejection keeps a well-formed key out: an unreachable or failing service
// must not stop a user from setting up while offline.
bool isRejection(const Result<std::string>& result)
{
    const auto* error = std::get_if<Error>(&result);
    return error && error->rejectsKey();
}

} // namespace

void AppDelegate::finishKeyCheck(const std::string& candidate, const Result<std::string>& result)
{
    auto& model = *setup_->model;
    if (isRejection(result)) {
        model.setKeyMessage(kRejectedKeyLine);
        showError(kRejectedError);
        // The checking plaque is shown whatever showHUD says, but showError only replaces it
        // when showHUD is on; without this it would stay on screen for good.
        if (!settings_.config().showHUD)
            hud_->hide(kErrorHideSeconds);
        return;
    }

    settings_.edit().apiKey = candidate;
    // An error about a missing or unusable key no longer holds once a key is in use; left
    // standing, it would keep the crossed-out icon and the menu line until the next dictation.
    if (keySetup_.keyAccepted(lastError_, {kNoKeyError, kNoKeyInLink, kKeyInLinkNotAKey, kRejectedError})) {
        lastError_.clear();
        updateIcon();
    }
    if (keySetup_.offered() == candidate) {
        keySetup_.takeOffer();
        model.setKeyOffer("", "");
    } else if (keySetup_.offered()) {
        model.setKeyOffer(AccessKey::masked(settings_.config().apiKey),
                          AccessKey::masked(*keySetup_.offered()));
    }
    saveConfig(); // reports its own failure and rebuilds the menu; the key is in use either way
    model.setKeyDraft("");
    model.setKeyMessage("");
    setup_->refresh();
    if (settings_.config().sounds)
        platform_.sound->play(platform::SoundCue::keySaved);
    hud_->show(kSaved, platform::HudColor::white);
    hud_->hide(kSavedHideSeconds);
    // A user who opened a link sees the key step completed.
    setup_->show();
}

void AppDelegate::applicationOpenURLs(const std::vector<std::string>& urls)
{
    for (const auto& url : urls)
        if (SetupLink::isSetupLink(url))
            handleSetupURL(url);
}

void AppDelegate::handleSetupURL(const std::string& url)
{
    const auto lookup = SetupLink::findKey(url);
    if (lookup.outcome != SetupLink::KeyLookup::Outcome::found) {
        showError(kNoKeyInLink);
        return;
    }
    applyKey(lookup.key, true);
}

void AppDelegate::applyKey(const std::string& text, bool fromLink)
{
    std::string candidate = AccessKey::trim(text);
    if (!AccessKey::isWellFormed(candidate)) {
        setup_->model->setKeyMessage(kNotAKeyPrefix + std::string(build::kKeyPrefix));
        if (fromLink)
            showError(kKeyInLinkNotAKey);
        return;
    }
    if (KeySetup::needsConsent(settings_.config().apiKey, candidate, fromLink)) {
        offerKey(candidate);
        return;
    }

    setup_->model->setKeyMessage(SetupModel::kCheckingKey);
    hud_->show(SetupModel::kCheckingKey, platform::HudColor::systemGray);

    // Checks are neither serialised nor cancelled: each reply acts on its own key, so the last
    // reply to arrive decides.
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    auto mainQueue = platform_.mainQueue;
    auto wav = WAV::make(std::string(kTestSilenceBytes, '\0'), kTestSampleRate);
    KivoAPI::transcribe(*platform_.httpClient, std::move(wav), candidate, false, "auto",
                        [weak, mainQueue, candidate](Result<std::string> result) {
                            mainQueue->post([weak, candidate, result = std::move(result)] {
                                if (auto self = weak.lock())
                                    self->finishKeyCheck(candidate, result);
                            });
                        });
}

void AppDelegate::offerKey(const std::string& candidate)
{
    // The latest link's key is the one on offer; nothing is sent with it before the user agrees.
    keySetup_.offer(candidate);
    setup_->model->setKeyOffer(AccessKey::masked(settings_.config().apiKey), AccessKey::masked(candidate));
    hud_->show(kOffered, platform::HudColor::systemGray);
    hud_->hide(kErrorHideSeconds);
    setup_->show();
}

void AppDelegate::answerKeyOffer(bool replace)
{
    const auto offered = keySetup_.takeOffer();
    if (!offered)
        return;
    const std::string key = *offered;
    setup_->model->setKeyOffer("", "");
    // Accepted by the user, the key is checked and stored like one typed into the window.
    if (replace)
        applyKey(key, false);
}

void AppDelegate::keyWasRejected(const std::string& shownError)
{
    keySetup_.keyRefused(shownError);
    // The key step opens again with the field, and the status line stops saying "ready".
    setup_->refresh();
    rebuildMenu();
}

std::string AppDelegate::keyDetail()
{
    if (settings_.fileRejected())
        return "config.json повреждён, ключ из него не прочитан. Исправьте файл и выберите «Перечитать "
               "config.json» в меню или вставьте ключ: старый файл сохранится в " +
               AppConfig::folderPath(*platform_.paths) + "/config.json.bak-<дата>-<время>";
    if (keySetup_.refused())
        return "Сервер не принял сохранённый ключ. Вставьте новый или откройте новую ссылку установки";
    return {};
}

void AppDelegate::configureSetup()
{
    std::weak_ptr<AppDelegate> weak = weak_from_this();

    setup_->statusProvider = [weak]() -> std::pair<bool, std::string> {
        auto self = weak.lock();
        if (!self)
            return {false, ""};
        // A key the service refused is no usable key: the step stays open for a new one.
        return {!self->settings_.config().apiKey.empty() && !self->keySetup_.refused(), self->hotkeyTitle()};
    };
    setup_->keyDetailProvider = [weak]() -> std::string {
        auto self = weak.lock();
        return self ? self->keyDetail() : std::string();
    };
    setup_->hotkeyAdviceProvider = [weak]() -> std::string {
        auto self = weak.lock();
        return self ? self->hotkeyAdvice() : std::string();
    };

    auto& model = *setup_->model;
    model.onSaveKey = [weak](const std::string& text) {
        if (auto self = weak.lock())
            self->applyKey(text, false);
    };

    // The platform objects are captured strongly so that the system's own question still goes
    // out when the controller is gone; only what follows needs the controller.
    model.onRequestMic = [weak, microphone = platform_.microphone, mainQueue = platform_.mainQueue] {
        if (microphone->access() == platform::MicrophoneAccess::notAsked) {
            microphone->requestAccess([weak, mainQueue](bool) {
                mainQueue->post([weak] {
                    auto self = weak.lock();
                    if (!self)
                        return;
                    // Show the answer now rather than at the next timer tick.
                    self->setup_->refresh();
                    self->rebuildMenu();
                });
            });
            return;
        }
        if (auto self = weak.lock())
            self->openSettings(platform::SettingsPane::microphone);
    };

    model.onOpenAX = [weak, accessibility = platform_.accessibility] {
        (void)accessibility->isProcessTrustedWithPrompt();
        // No refresh here: the window's once-a-second refresh shows the trust once granted.
        if (auto self = weak.lock())
            self->openSettings(platform::SettingsPane::accessibility);
    };

    model.onReplaceKey = [weak] {
        if (auto self = weak.lock())
            self->answerKeyOffer(true);
    };
    model.onKeepKey = [weak] {
        if (auto self = weak.lock())
            self->answerKeyOffer(false);
    };
    model.menuProvider = [weak]() -> platform::Menu {
        auto self = weak.lock();
        return self ? self->buildMenu() : platform::Menu();
    };

    model.onFinish = [weak] {
        auto self = weak.lock();
        if (self && self->setup_->window)
            self->setup_->window->close();
    };

    // Setup links reach the controller through the application object.
    platform_.application->setOpenURLsHandler([weak](const std::vector<std::string>& urls) {
        if (auto self = weak.lock())
            self->applicationOpenURLs(urls);
    });
}

} // namespace velmora
