#include "app/AppDelegate.h"

#include "app/PostProcess.h"
#include "client/KivoAPI.h"
#include "client/WAV.h"
#include "config/Utf8Text.h"
#include "desktop/HUD.h"
#include "desktop/Paster.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace velmora {

namespace {

// More than 0.4 s of 16 kHz mono PCM16 is worth sending.
constexpr std::size_t kMinimumPcmBytes = 12800;
constexpr std::uint32_t kSampleRate = 16000;
constexpr double kDeliveredHideSeconds = 1.5;
constexpr double kNoSpeechHideSeconds = 1.2;
constexpr double kErrorHideSeconds = 3.5;
constexpr const char* kFormerClipboardPartlyKept = "Прежний буфер обмена сохранён не полностью.";

// Opening punctuation after which a leading space would be wrong.
constexpr std::array<std::string_view, 8> kNoSpaceAfter{"(", "[", "{", "«", "\"", "'", "/", "-"};

// The first code point of UTF-8 text, or -1 when there is none or it is malformed.
UChar32 firstCodePoint(std::string_view text)
{
    if (text.empty())
        return -1;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    int32_t index = 0;
    UChar32 c;
    U8_NEXT(bytes, index, int32_t(std::min<std::size_t>(text.size(), 4)), c);
    return c;
}

bool isSpaceOrTab(UChar32 c)
{
    return c == 0x09 || u_charType(c) == U_SPACE_SEPARATOR;
}

} // namespace

std::string AppDelegate::postProcess(const std::string& text) const
{
    return velmora::postProcess(text, config.replacements);
}

void AppDelegate::transcribeREST(std::string pcm, bool voiced)
{
    transcribeREST(std::move(pcm), voiced, dictation_);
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
    kept->prettify = config.prettify;
    kept->language = config.language;
    kept->replacements = config.replacements;
    KivoAPI::transcribe(*platform_.httpClient, std::move(wav), config.apiKey, config.prettify,
                        config.language, [weak, main, number, kept](Result<std::string> result) {
                            // Any thread: only hand the result over to the main queue.
                            main->post([weak, number, kept, result = std::move(result)] {
                                auto self = weak.lock();
                                if (!self)
                                    return;
                                if (const auto* error = std::get_if<Error>(&result)) {
                                    // The same test as for a key being set up: only an explicit
                                    // 401 says the key itself is refused.
                                    if (error->completeText().find("401") != std::string::npos)
                                        self->keyWasRejected();
                                    self->failAnswer(number, self->keepFailedRecording(std::move(*kept),
                                                                                       error->description()));
                                } else
                                    self->deliverAnswer(number, std::get<std::string>(result));
                            });
                        });
}

void AppDelegate::deliverAnswer(std::uint64_t number, const std::string& text)
{
    if (number == dictation_)
        return deliver(text);
    // A newer dictation has started since: pasting now would drop it and put the text where
    // the user no longer expects it. The menu's recent phrases keep it instead.
    const std::string processed = postProcess(text);
    if (processed.empty())
        return;
    recordPhrase(processed);
    rebuildMenu();
}

void AppDelegate::failAnswer(std::uint64_t number, const std::string& message)
{
    if (number == dictation_)
        return showError(message);
    // Reported where it stays, without stopping the newer dictation or taking its plaque.
    lastError = message;
    updateIcon();
    rebuildMenu();
}

bool AppDelegate::needsLeadingSpace(const std::string& text)
{
    const auto before = Paster::characterBeforeCaret(*platform_.accessibility);
    if (!before || before->empty())
        return false;
    const UChar32 c = firstCodePoint(*before);
    if (c < 0 || u_hasBinaryProperty(c, UCHAR_WHITE_SPACE))
        return false;
    if (std::find(kNoSpaceAfter.begin(), kNoSpaceAfter.end(), *before) != kNoSpaceAfter.end())
        return false;
    const UChar32 first = firstCodePoint(text);
    if (first < 0)
        return false;
    return u_hasBinaryProperty(first, UCHAR_ALPHABETIC) ||
           u_getIntPropertyValue(first, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

void AppDelegate::recordPhrase(const std::string& text)
{
    history.insert(history.begin(), Utf8Text::trimmedWhere(text, isSpaceOrTab));
    if (history.size() > kHistoryLimit)
        history.resize(kHistoryLimit);
}

void AppDelegate::deliver(const std::string& text)
{
    std::string processed = postProcess(text);

    discardRecording();
    state = State::idle();
    updateIcon();

    if (processed.empty()) {
        if (config.showHUD) {
            hud->show("Речь не распознана", platform::HudColor::systemGray);
            hud->hide(kNoSpeechHideSeconds);
        }
        return;
    }

    if (config.addLeadingSpace && needsLeadingSpace(processed))
        processed = " " + processed;

    recordPhrase(processed);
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
    const auto chord =
        platform_.focusedApplication
            ? pasteChordFor(platform_.focusedApplication->focusedApplication(), config.pasteChords)
            : PasteChord::ctrlV;
    // The former clipboard is read without keeping the main thread; the paste follows it.
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    Paster::pasteAfterSnapshot(platform_.pasteboard, platform_.keySynth, platform_.mainQueue, processed,
                               config.restoreClipboard, chord, [weak, processed](bool formerKeptWhole) {
                                   if (auto self = weak.lock())
                                       self->announceDelivered(processed, formerKeptWhole);
                               });
}

void AppDelegate::announceDelivered(const std::string& text, bool formerKeptWhole)
{
    // A recording begun while the former clipboard was being read has the plaque now.
    const bool plaqueFree = state.is(State::Kind::idle);
    if (config.showHUD && plaqueFree && !formerKeptWhole) {
        // The text did land; what the user needs to hear is that part of their clipboard will not come back.
        hud->show(kFormerClipboardPartlyKept, platform::HudColor::systemGray);
        hud->hide(kErrorHideSeconds);
    } else if (config.showHUD && plaqueFree) {
        hud->show(text, platform::HudColor::white);
        hud->hide(kDeliveredHideSeconds);
    }
    if (config.sounds)
        platform_.sound->play(platform::SoundCue::delivered);
}

void AppDelegate::showError(const std::string& message)
{
    lastError = message;
    discardRecording();
    state = State::idle();
    updateIcon();
    rebuildMenu();
    if (config.showHUD) {
        hud->show(message, platform::HudColor::systemGray);
        hud->hide(kErrorHideSeconds);
    }
}

} // namespace velmora
