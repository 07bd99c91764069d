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
    return error && error->completeText().find("401") != std::string::npos;
}

// A link comes from outside: a page the user let open such links could otherwise move every
// later dictation onto another account. Only a user who typed the key, or who has none stored,
// gets it without a question.
bool needsConsent(const AppDelegate& app, const std::string& candidate, bool fromLink)
{
    return fromLink && !app.config.apiKey.empty() && app.config.apiKey != candidate;
}

void finishKeyCheck(AppDelegate& app, const std::string& candidate, const Result<std::string>& result)
{
    auto& model = *app.setup->model;
    if (isRejection(result)) {
        model.setKeyMessage(kRejectedKeyLine);
        app.showError(kRejectedError);
        // The checking plaque is shown whatever showHUD says, but showError only replaces it
        // when showHUD is on; without this it would stay on screen for good.
        if (!app.config.showHUD)
            app.hud->hide(kErrorHideSeconds);
        return;
    }

    app.config.apiKey = candidate;
    // The refusal of the old key by a dictation (its error names the 401) is over, too.
    const bool refusalOver =
        std::exchange(app.keyRejected, false) && app.lastError.find("401") != std::string::npos;
    // An error about a missing or unusable key no longer holds once a key is in use; left
    // standing, it would keep the crossed-out icon and the menu line until the next dictation.
    if (refusalOver || app.lastError == AppDelegate::kNoKeyError || app.lastError == kNoKeyInLink ||
        app.lastError == kKeyInLinkNotAKey || app.lastError == kRejectedError) {
        app.lastError.clear();
        app.updateIcon();
    }
    if (app.offeredKey == candidate) {
        app.offeredKey.reset();
        model.setKeyOffer("", "");
    } else if (app.offeredKey) {
        model.setKeyOffer(AccessKey::masked(app.config.apiKey), AccessKey::masked(*app.offeredKey));
    }
    app.saveConfig(); // reports its own failure and rebuilds the menu; the key is in use either way
    model.setKeyDraft("");
    model.setKeyMessage("");
    app.setup->refresh();
    if (app.config.sounds)
        app.platform().sound->play(platform::SoundCue::keySaved);
    app.hud->show(kSaved, platform::HudColor::white);
    app.hud->hide(kSavedHideSeconds);
    // A user who opened a link sees the key step completed.
    app.setup->show();
}

} // namespace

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
        setup->model->setKeyMessage(kNotAKeyPrefix + std::string(build::kKeyPrefix));
        if (fromLink)
            showError(kKeyInLinkNotAKey);
        return;
    }
    if (needsConsent(*this, candidate, fromLink)) {
        offerKey(candidate);
        return;
    }

    setup->model->setKeyMessage(SetupModel::kCheckingKey);
    hud->show(SetupModel::kCheckingKey, platform::HudColor::systemGray);

    // Checks are neither serialised nor cancelled: each reply acts on its own key, so the last
    // reply to arrive decides.
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    auto mainQueue = platform_.mainQueue;
    auto wav = WAV::make(std::string(kTestSilenceBytes, '\0'), kTestSampleRate);
    KivoAPI::transcribe(*platform_.httpClient, std::move(wav), candidate, false, "auto",
                        [weak, mainQueue, candidate](Result<std::string> result) {
                            mainQueue->post([weak, candidate, result = std::move(result)] {
                                if (auto self = weak.lock())
                                    finishKeyCheck(*self, candidate, result);
                            });
                        });
}

void AppDelegate::offerKey(const std::string& candidate)
{
    // The latest link's key is the one on offer; nothing is sent with it before the user agrees.
    offeredKey = candidate;
    setup->model->setKeyOffer(AccessKey::masked(config.apiKey), AccessKey::masked(candidate));
    hud->show(kOffered, platform::HudColor::systemGray);
    hud->hide(kErrorHideSeconds);
    setup->show();
}

void AppDelegate::answerKeyOffer(bool replace)
{
    if (!offeredKey)
        return;
    const std::string key = std::move(*offeredKey);
    offeredKey.reset();
    setup->model->setKeyOffer("", "");
    // Accepted by the user, the key is checked and stored like one typed into the window.
    if (replace)
        applyKey(key, false);
}

void AppDelegate::keyWasRejected()
{
    keyRejected = true;
    // The key step opens again with the field, and the status line stops saying "ready".
    setup->refresh();
    rebuildMenu();
}

std::string AppDelegate::keyDetail()
{
    if (configFileRejected_)
        return "config.json повреждён, ключ из него не прочитан. Исправьте файл и выберите «Перечитать "
               "config.json» в меню или вставьте ключ: старый файл сохранится в " +
               AppConfig::folderPath(*platform_.paths) + "/config.json.bak-<дата>-<время>";
    if (keyRejected)
        return "Сервер не принял сохранённый ключ. Вставьте новый или откройте новую ссылку установки";
    return {};
}

void AppDelegate::configureSetup()
{
    std::weak_ptr<AppDelegate> weak = weak_from_this();

    setup->statusProvider = [weak]() -> std::pair<bool, std::string> {
        auto self = weak.lock();
        if (!self)
            return {false, ""};
        // A key the service refused is no usable key: the step stays open for a new one.
        return {!self->config.apiKey.empty() && !self->keyRejected, self->hotkeyTitle()};
    };
    setup->keyDetailProvider = [weak]() -> std::string {
        auto self = weak.lock();
        return self ? self->keyDetail() : std::string();
    };
    setup->hotkeyAdviceProvider = [weak]() -> std::string {
        auto self = weak.lock();
        return self ? self->hotkeyAdvice() : std::string();
    };

    auto& model = *setup->model;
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
                    self->setup->refresh();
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
        if (self && self->setup->window)
            self->setup->window->close();
    };

    // Setup links reach the controller through the application object.
    platform_.application->setOpenURLsHandler([weak](const std::vector<std::string>& urls) {
        if (auto self = weak.lock())
            self->applicationOpenURLs(urls);
    });
}

} // namespace velmora
