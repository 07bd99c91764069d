#include "app/AppDelegate.h"

#include "app/PostProcess.h"
#include "client/KivoAPI.h"
#include "client/WAV.h"
#include "desktop/HUD.h"

#include <string_view>

namespace velmora {

namespace {

constexpr std::uint32_t kSampleRate = 16000;
constexpr double kRetryTextHideSeconds = 3.5;
constexpr double kNoSpeechHideSeconds = 1.2;

bool endsWithAny(const std::string& text, std::initializer_list<std::string_view> endings)
{
    for (auto ending : endings)
        if (text.size() >= ending.size() &&
            text.compare(text.size() - ending.size(), ending.size(), ending) == 0)
            return true;
    return false;
}

// The error as a sentence, followed by the hint that its audio can still be recognised.
std::string withRetryHint(const std::string& message)
{
    if (message.empty())
        return AppDelegate::kRetryHint;
    const bool closed = endsWithAny(message, {".", "!", "?", "…"});
    return message + (closed ? " " : ". ") + AppDelegate::kRetryHint;
}

} // namespace

std::string AppDelegate::keepFailedRecording(FailedRecording recording, const std::string& message)
{
    failedRecordings_.keep(std::move(recording));
    return withRetryHint(message);
}

void AppDelegate::retryRecognition()
{
    const FailedRecording* recording = failedRecordings_.newest();
    if (!recording || retrying_)
        return;
    const std::uint64_t id = recording->id;
    retrying_ = id;
    rebuildMenu(); // no second upload of the same audio while this one runs
    if (settings_.config().showHUD && machine_.is(State::Kind::idle))
        hud_->show("Распознаю сохранённую запись…", platform::HudColor::systemGray);

    std::weak_ptr<AppDelegate> weak = weak_from_this();
    auto main = platform_.mainQueue;
    // The key is today's (the failure may have been a wrong key); the rest is the recording's.
    KivoAPI::transcribe(*platform_.httpClient, WAV::make(recording->pcm, kSampleRate),
                        settings_.config().apiKey, recording->prettify, recording->language,
                        [weak, main, id, replacements = recording->replacements](Result<std::string> result) {
                            main->post([weak, id, replacements, result = std::move(result)]() mutable {
                                auto self = weak.lock();
                                if (!self)
                                    return;
                                if (auto* text = std::get_if<std::string>(&result))
                                    *text = velmora::postProcess(*text, replacements);
                                self->retryAnswered(id, std::move(result));
                            });
                        });
}

void AppDelegate::retryAnswered(std::uint64_t id, Result<std::string> result)
{
    retrying_.reset();
    const bool idle = machine_.is(State::Kind::idle);

    if (const auto* error = std::get_if<Error>(&result)) {
        // Newer failures may have pushed this recording out meanwhile; only a kept one is offered.
        const std::string message =
            failedRecordings_.find(id) ? withRetryHint(error->description()) : error->description();
        if (idle)
            return showError(message);
        // A dictation is under way: the error waits in the menu without stopping it.
        lastError_ = message;
        rebuildMenu();
        return;
    }

    failedRecordings_.drop(id);
    // The error that offered the retry is settled once nothing is left to retry.
    if (failedRecordings_.empty() && lastError_.find(kRetryHint) != std::string::npos)
        lastError_.clear();
    const std::string& text = std::get<std::string>(result);
    if (!text.empty())
        delivery_.recordPhrase(text);
    if (idle)
        updateIcon();
    rebuildMenu();
    if (!idle)
        return; // the clipboard and the plaque belong to the dictation under way; the menu has the text

    if (text.empty()) {
        if (settings_.config().showHUD) {
            hud_->show("Речь не распознана", platform::HudColor::systemGray);
            hud_->hide(kNoSpeechHideSeconds);
        }
        return;
    }
    // The window the user dictated into may no longer have the focus: the text waits on the
    // clipboard instead of being pasted wherever the focus is now.
    platform_.pasteboard->clearContents();
    platform_.pasteboard->setString(text);
    if (settings_.config().showHUD) {
        hud_->show("Распознано, текст в буфере обмена: " + text, platform::HudColor::white);
        hud_->hide(kRetryTextHideSeconds);
    }
    if (settings_.config().sounds)
        platform_.sound->play(platform::SoundCue::delivered);
}

} // namespace velmora
