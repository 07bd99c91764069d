#include "app/AppDelegate.h"

#include "audio/AudioRecorder.h"
#include "client/StreamingSession.h"
#include "desktop/HUD.h"
#include "desktop/HotkeyMonitor.h"
#include "onboarding/SetupWindowController.h"

#include <algorithm>

namespace velmora {

namespace {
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
    switch (machine_.pressed()) {
    case DictationMachine::Press::start:
        startRecording();
        if (machine_.is(State::Kind::holding))
            platform_.keySynth->maskHeldModifier();
        break;
    case DictationMachine::Press::stop:
        stopAndTranscribe();
        platform_.keySynth->maskHeldModifier();
        break;
    case DictationMachine::Press::ignore:
        break;
    }
}

void AppDelegate::hotkeyUp()
{
    switch (machine_.released(hotkeyEventTime(), settings_.config().tapToToggle)) {
    case DictationMachine::Release::keepRecording:
        rebuildMenu(); // same icon as holding, but another way to stop
        if (settings_.config().showHUD)
            hud_->show("Слушаю. Нажмите " + hotkeyTitle() + " ещё раз, чтобы закончить",
                       platform::HudColor::white);
        break;
    case DictationMachine::Release::stop:
        stopAndTranscribe();
        break;
    case DictationMachine::Release::ignore:
        break;
    }
}

void AppDelegate::otherKey(platform::KeyCode keyCode)
{
    if (machine_.cancelsOn(keyCode, platform_.clock->now()))
        cancelRecording();
}

void AppDelegate::startRecording()
{
    if (settings_.config().apiKey.empty()) {
        showError(kNoKeyError);
        // The key goes into the window's key field, which has the focus when the step is open;
        // never a raw settings file in whatever program happens to handle JSON.
        setup_->show();
        return;
    }
    if (platform_.microphone->access() != platform::MicrophoneAccess::granted) {
        platform_.microphone->requestAccess([](bool) {});
        showError(platform_.wording.noMicrophoneAccess);
        return;
    }

    // An older dictation may still be waiting for its answer; its number keeps it from
    // touching this one.
    const std::uint64_t number = machine_.nextNumber();
    auto newRecorder = std::make_shared<AudioRecorder>(platform_.audioInput, platform_.clock);
    std::shared_ptr<StreamingSession> session;
    if (settings_.config().mode == "stream") {
        const StreamingContext context{platform_.webSockets, platform_.serialQueues, platform_.mainQueue,
                                       platform_.clock};
        session = StreamingSession::create(context, settings_.config().apiKey, settings_.config().prettify);
        if (session) {
            std::weak_ptr<AppDelegate> weak = weak_from_this();
            session->onText = [weak, number](const std::string& text) {
                if (auto self = weak.lock(); self && self->machine_.isLatest(number))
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

    recorder_ = std::move(newRecorder);
    stream_ = std::move(session);
    // A press that reached us late (a key binding's command on a busy machine) started the
    // dictation when the key went down: a quick tap stays a tap however late its release comes.
    machine_.started(number, hotkeyEventTime());
    watchRecording(std::min(kSilenceSeconds, kMaxRecordingSeconds));
    lastError_.clear();
    updateIcon();
    rebuildMenu(); // the status line and the tip say "recording" along with the red icon
    captureAnnounced_ = false;
    chosenPresent_ = chosenPresent;
    if (recorder_->running()) {
        announceCapture();
        return;
    }
    queue->postDelayed(kCaptureStartSeconds, [weak, number] {
        if (auto self = weak.lock())
            self->captureAnswered(number, Error(KivoError{kCaptureTimeout, KivoError::Code::captureTimeout}));
    });
}

void AppDelegate::captureAnswered(std::uint64_t number, const std::optional<Error>& error)
{
    // Only the recording of this press, while it is still being held or toggled, is concerned.
    if (!machine_.isLatest(number) || !recorder_ || captureAnnounced_)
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
    if (settings_.config().showHUD && machine_.is(State::Kind::holding))
        hud_->show("Слушаю…", platform::HudColor::white);
    noteMicrophoneFallback(chosenPresent_);
    if (settings_.config().sounds)
        platform_.sound->play(platform::SoundCue::recordingStarted);
}

void AppDelegate::interimText(const std::string& text)
{
    if (!settings_.config().showHUD || text.empty())
        return;
    if (machine_.is(State::Kind::holding) || machine_.is(State::Kind::toggled))
        hud_->show(text, platform::HudColor::white);
    else if (machine_.is(State::Kind::processing))
        hud_->show(text, platform::HudColor::systemGray);
}

void AppDelegate::stopAndTranscribe()
{
    if (!recorder_) {
        machine_.becameIdle();
        updateIcon();
        rebuildMenu();
        return;
    }
    auto taken = std::move(recorder_);
    auto session = std::move(stream_);
    recorder_.reset();
    stream_.reset();
    if (limitCheck_)
        limitCheck_->cancel();

    machine_.stopped();
    updateIcon();
    rebuildMenu();
    if (settings_.config().showHUD)
        hud_->show("Распознаю…", platform::HudColor::systemGray);

    // The tail keeps capturing (and streaming) so the last syllable is not clipped.
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    platform_.mainQueue->postDelayed(DictationMachine::kTailSeconds,
                                     [weak, taken, session, number = machine_.latest()] {
                                         if (auto self = weak.lock()) {
                                             self->finishRecording(taken, session, number);
                                             return;
                                         }
                                         // Nobody is left to deliver to, but the microphone must not stay
                                         // open.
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
    if (!recorder_)
        return;
    discardRecording();
    machine_.becameIdle();
    updateIcon();
    rebuildMenu();
    if (settings_.config().showHUD) {
        hud_->show("Отменено", platform::HudColor::systemGray);
        hud_->hide(kCancelHideSeconds);
    }
}

void AppDelegate::discardRecording()
{
    if (limitCheck_)
        limitCheck_->cancel();
    if (recorder_)
        recorder_->stop();
    if (stream_)
        stream_->cancel();
    recorder_.reset();
    stream_.reset();
}

} // namespace velmora
