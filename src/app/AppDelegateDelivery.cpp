#include "app/AppDelegate.h"

#include "app/PostProcess.h"
#include "client/KivoAPI.h"
#include "client/WAV.h"
#include "desktop/HUD.h"
#include "desktop/Paster.h"

#include <cstdint>

namespace velmora {

namespace {

// More than 0.4 s of 16 kHz mono PCM16 is worth sending.
constexpr std::size_t kMinimumPcmBytes = 12800;
constexpr std::uint32_t kSampleRate = 16000;
constexpr double kDeliveredHideSeconds = 1.5;
constexpr double kNoSpeechHideSeconds = 1.2;
constexpr double kErrorHideSeconds = 3.5;
constexpr const char* kFormerClipboardPartlyKept = "Прежний буфер обмена сохранён не полностью.";

} // namespace

std::string AppDelegate::postProcess(const std::string& text) const
{
    return velmora::postProcess(text, settings_.config().replacements);
}

void AppDelegate::transcribeREST(std::string pcm, bool voiced, std::uint64_t number)
{
    if (pcm.size() <= kMinimumPcmBytes || !voiced) {
        deliverAnswer(number, ""); // reports that no speech was recognised
        return;
    }
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    auto main = platform_.mainQueue;
    std::string wav = WAV::make(pcm, kSampleRate);
    // The audio and the settings that shape its text wait with the request: when recognition
    // fails they are kept for a retry.
    auto kept = std::make_shared<FailedRecording>();
    kept->pcm = std::move(pcm);
    kept->prettify = settings_.config().prettify;
    kept->language = settings_.config().language;
    kept->replacements = settings_.config().replacements;
    KivoAPI::transcribe(*platform_.httpClient, std::move(wav), settings_.config().apiKey,
                        settings_.config().prettify, settings_.config().language,
                        [weak, main, number, kept](Result<std::string> result) {
                            // Any thread: only hand the result over to the main queue.
                            main->post([weak, number, kept, result = std::move(result)] {
                                auto self = weak.lock();
                                if (!self)
                                    return;
                                if (const auto* error = std::get_if<Error>(&result)) {
                                    // The same test as for a key being set up: only an explicit
                                    // refusal says the key itself is refused.
                                    const std::string message =
                                        self->keepFailedRecording(std::move(*kept), error->description());
                                    if (error->rejectsKey())
                                        self->keyWasRejected(message);
                                    self->failAnswer(number, message);
                                } else
                                    self->deliverAnswer(number, std::get<std::string>(result));
                            });
                        });
}

void AppDelegate::deliverAnswer(std::uint64_t number, const std::string& text)
{
    if (machine_.isLatest(number))
        return deliver(text);
    // A newer dictation has started since: pasting now would drop it and put the text where
    // the user no longer expects it. The menu's recent phrases keep it instead.
    const std::string processed = postProcess(text);
    if (processed.empty())
        return;
    delivery_.recordPhrase(processed);
    rebuildMenu();
}

void AppDelegate::failAnswer(std::uint64_t number, const std::string& message)
{
    if (machine_.isLatest(number))
        return showError(message);
    // Reported where it stays, without stopping the newer dictation or taking its plaque.
    lastError_ = message;
    updateIcon();
    rebuildMenu();
}

void AppDelegate::deliver(const std::string& text)
{
    std::string processed = postProcess(text);

    discardRecording();
    machine_.becameIdle();
    updateIcon();

    if (processed.empty()) {
        if (settings_.config().showHUD) {
            hud_->show("Речь не распознана", platform::HudColor::systemGray);
            hud_->hide(kNoSpeechHideSeconds);
        }
        return;
    }

    if (settings_.config().addLeadingSpace &&
        TextDelivery::needsLeadingSpace(Paster::characterBeforeCaret(*platform_.accessibility), processed))
        processed = " " + processed;

    delivery_.recordPhrase(processed);
    rebuildMenu();

    if (!platform_.accessibility->isProcessTrusted()) {
        // The keystroke would be dropped: leave the text for the user to paste by hand.
        platform_.pasteboard->clearContents();
        platform_.pasteboard->setString(processed);
        showError(platform_.wording.noAccessibilityPaste);
        return;
    }

    if (platform_.application->insertIntoFocusedOwnTextInput(processed)) {
        announceDelivered(processed, true);
        return;
    }
    // Terminals read Ctrl+V as a literal-next key: each application gets its own chord.
    const auto chord = platform_.focusedApplication
                           ? pasteChordFor(platform_.focusedApplication->focusedApplication(),
                                           settings_.config().pasteChords)
                           : PasteChord::ctrlV;
    // The former clipboard is read without keeping the main thread; the paste follows it.
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    Paster::pasteAfterSnapshot(platform_.pasteboard, platform_.keySynth, platform_.mainQueue, processed,
                               settings_.config().restoreClipboard, chord,
                               [weak, processed](bool formerKeptWhole) {
                                   if (auto self = weak.lock())
                                       self->announceDelivered(processed, formerKeptWhole);
                               });
}

void AppDelegate::announceDelivered(const std::string& text, bool formerKeptWhole)
{
    // A recording begun while the former clipboard was being read has the plaque now.
    const bool plaqueFree = machine_.is(State::Kind::idle);
    if (settings_.config().showHUD && plaqueFree && !formerKeptWhole) {
        // The text did land; what the user needs to hear is that part of their clipboard will not come back.
        hud_->show(kFormerClipboardPartlyKept, platform::HudColor::systemGray);
        hud_->hide(kErrorHideSeconds);
    } else if (settings_.config().showHUD && plaqueFree) {
        hud_->show(text, platform::HudColor::white);
        hud_->hide(kDeliveredHideSeconds);
    }
    if (settings_.config().sounds)
        platform_.sound->play(platform::SoundCue::delivered);
}

void AppDelegate::showError(const std::string& message)
{
    lastError_ = message;
    discardRecording();
    machine_.becameIdle();
    updateIcon();
    rebuildMenu();
    if (settings_.config().showHUD) {
        hud_->show(message, platform::HudColor::systemGray);
        hud_->hide(kErrorHideSeconds);
    }
}

} // namespace velmora
