#include "app/AppDelegate.h"

#include "audio/AudioRecorder.h"
#include "client/StreamingSession.h"
#include "desktop/HUD.h"
#include "desktop/HotkeyMonitor.h"
#include "onboarding/SetupWindowController.h"

#include <algorithm>

namespace velmora {

namespace {
constexpr double kTapSeconds = 0.35;
constexpr double kTailSeconds = 0.2;
constexpr double kCancelHideSeconds = 0.8;
// Opening a recording takes the sound system a few tens of milliseconds; one that has not
// answered by then is stopped or gone, and the user is told instead of speaking into nothing.
constexpr double kCaptureStartSeconds = 2.0;
constexpr const char* kCaptureTimeout = "звуковая система не отвечает";
} // namespace

void AppDelegate::hotkeyDown()
{
    // A press that starts or stops a dictation is ours: the focused application must not take
    // its release for a lone modifier tap (Alt opens the menu bar, and the paste lands there).
    if (state.is(State::Kind::idle)) {
        startRecording();
        if (state.is(State::Kind::holding))
            platform_.keySynth->maskHeldModifier();
    } else if (state.is(State::Kind::toggled)) {
        stopAndTranscribe();
        platform_.keySynth->maskHeldModifier();
    }
}

void AppDelegate::hotkeyUp()
{
    if (!state.is(State::Kind::holding))
        return;
    const double elapsed = platform_.clock->now() - state.since;
    if (config.tapToToggle && elapsed < kTapSeconds) {
        state = State::toggled(); // same icon as holding
        rebuildMenu();            // but another way to stop
        if (config.showHUD)
            hud->show("Слушаю. Нажмите " + hotkeyTitle() + " ещё раз, чтобы закончить",
                      platform::HudColor::white);
        return;
    }
    stopAndTranscribe();
}

void AppDelegate::otherKey(platform::KeyCode keyCode)
{
    if (state.is(State::Kind::toggled)) {
        if (keyCode == platform::key::escape)
            cancelRecording();
    } else if (state.is(State::Kind::holding)) {
        // Typing right after the press means the hotkey was part of a shortcut, not dictation.
        if (keyCode == platform::key::escape || platform_.clock->now() - state.since < kTapSeconds)
            cancelRecording();
    }
}

void AppDelegate::startRecording()
{
    if (config.apiKey.empty()) {
        showError(kNoKeyError);
        // The key goes into the window's key field, which has the focus when the step is open;
        // never a raw settings file in whatever program happens to handle JSON.
        setup->show();
        return;
    }
    if (platform_.microphone->access() != platform::MicrophoneAccess::granted) {
        platform_.microphone->requestAccess([](bool) {});
        showError(platform_.wording.noMicrophoneAccess);
        return;
    }

    // An older dictation may still be waiting for its answer; its number keeps it from
    // touching this one.
    const std::uint64_t number = dictation_ + 1;
    auto newRecorder = std::make_shared<AudioRecorder>(platform_.audioInput, platform_.clock);
    std::shared_ptr<StreamingSession> session;
    if (config.mode == "stream") {
        const StreamingContext context{platform_.webSockets, platform_.serialQueues, platform_.mainQueue,
                                       platform_.clock};
        session = StreamingSession::create(context, config.apiKey, config.prettify);
        if (session) {
            std::weak_ptr<AppDelegate> weak = weak_from_this();
            session->onText = [weak, number](const std::string& text) {
                if (auto self = weak.lock(); self && self->dictation_ == number)
                    self->interimText(text);
            };
        }
    }
    // Runs on the capture thread: touches nothing of the controller.
    std::weak_ptr<StreamingSession> weakSession = session;
    newRecorder->onChunk = [weakSession](const std::string& chunk) {
        if (auto live = weakSession.lock())
            live->append(chunk);
    };

    const bool chosenPresent = selectMicrophoneForRecording();
    // The input answers on its own thread; the answer and the deadline both come back here.
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    auto queue = platform_.mainQueue;
    auto error = newRecorder->start([weak, queue, number](std::optional<Error> answer) {
        queue->post([weak, number, answer] {
            if (auto self = weak.lock())
                self->captureAnswered(number, answer);
        });
    });
    if (error) {
        if (session)
            session->cancel();
        showError("Микрофон: " + error->description());
        return;
    }

    dictation_ = number;
    recorder = std::move(newRecorder);
    stream = std::move(session);
    state = State::holding(platform_.clock->now());
    recordingStartedAt_ = state.since;
    watchRecording(std::min(kSilenceSeconds, kMaxRecordingSeconds));
    lastError.clear();
    updateIcon();
    rebuildMenu(); // the status line and the tip say "recording" along with the red icon
    captureAnnounced_ = false;
    chosenPresent_ = chosenPresent;
    if (recorder->running()) {
        announceCapture();
        return;
    }
    queue->postDelayed(kCaptureStartSeconds, [weak, number] {
        if (auto self = weak.lock())
            self->captureAnswered(number, Error(KivoError{kCaptureTimeout}));
    });
}

void AppDelegate::captureAnswered(std::uint64_t number, const std::optional<Error>& error)
{
    // Only the recording of this press, while it is still being held or toggled, is concerned.
    if (number != dictation_ || !recorder || captureAnnounced_)
        return;
    if (error) {
        showError("Микрофон: " + error->description());
        return;
    }
    announceCapture();
}

void AppDelegate::announceCapture()
{
    // The cue to speak comes once the microphone hears.
    captureAnnounced_ = true;
    if (config.showHUD && state.is(State::Kind::holding))
        hud->show("Слушаю…", platform::HudColor::white);
    noteMicrophoneFallback(chosenPresent_);
    if (config.sounds)
        platform_.sound->play(platform::SoundCue::recordingStarted);
}

void AppDelegate::interimText(const std::string& text)
{
    if (!config.showHUD || text.empty())
        return;
    if (state.is(State::Kind::holding) || state.is(State::Kind::toggled))
        hud->show(text, platform::HudColor::white);
    else if (state.is(State::Kind::processing))
        hud->show(text, platform::HudColor::systemGray);
}

void AppDelegate::stopAndTranscribe()
{
    if (!recorder) {
        state = State::idle();
        updateIcon();
        rebuildMenu();
        return;
    }
    auto taken = std::move(recorder);
    auto session = std::move(stream);
    recorder.reset();
    stream.reset();
    if (limitCheck_)
        limitCheck_->cancel();

    state = State::processing();
    updateIcon();
    rebuildMenu();
    if (config.showHUD)
        hud->show("Распознаю…", platform::HudColor::systemGray);

    // The tail keeps capturing (and streaming) so the last syllable is not clipped.
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    platform_.mainQueue->postDelayed(kTailSeconds, [weak, taken, session, number = dictation_] {
        if (auto self = weak.lock()) {
            self->finishRecording(taken, session, number);
            return;
        }
        // Nobody is left to deliver to, but the microphone must not stay open.
        taken->stop();
        if (session)
            session->cancel();
    });
}

void AppDelegate::finishRecording(std::shared_ptr<AudioRecorder> taken,
                                  std::shared_ptr<StreamingSession> session, std::uint64_t number)
{
    std::string pcm = taken->stop();
    const bool voiced = taken->voiced();
    if (!session) {
        transcribeREST(std::move(pcm), voiced, number);
        return;
    }
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    session->finish(voiced, [weak, pcm = std::move(pcm), voiced, number](std::string text, bool) mutable {
        auto self = weak.lock();
        if (!self)
            return;
        if (!text.empty())
            self->deliverAnswer(number, text);
        else
            self->transcribeREST(std::move(pcm), voiced, number); // the same audio, by the batch request
    });
}

void AppDelegate::cancelRecording()
{
    if (!recorder)
        return;
    discardRecording();
    state = State::idle();
    updateIcon();
    rebuildMenu();
    if (config.showHUD) {
        hud->show("Отменено", platform::HudColor::systemGray);
        hud->hide(kCancelHideSeconds);
    }
}

void AppDelegate::discardRecording()
{
    if (limitCheck_)
        limitCheck_->cancel();
    if (recorder)
        recorder->stop();
    if (stream)
        stream->cancel();
    recorder.reset();
    stream.reset();
}

} // namespace velmora
