#include "app/AppDelegate.h"

#include "audio/AudioRecorder.h"
#include "desktop/HUD.h"

#include <algorithm>

namespace velmora {

namespace {
// Real timers fire a little late or early; a deadline this close counts as reached.
constexpr double kDeadlineSlack = 1e-3;
constexpr double kLimitHideSeconds = 3.5;
// The plaques below name the limits in words.
static_assert(AppDelegate::kMaxRecordingSeconds == 600 && AppDelegate::kSilenceSeconds == 30);
} // namespace

void AppDelegate::watchRecording(double delaySeconds)
{
    if (limitCheck_)
        limitCheck_->cancel();
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    limitCheck_ = platform_.mainQueue->postDelayed(delaySeconds, [weak, number = machine_.latest()] {
        if (auto self = weak.lock())
            self->checkRecordingLimits(number);
    });
}

void AppDelegate::checkRecordingLimits(std::uint64_t number)
{
    if (!machine_.isLatest(number) || !recorder_)
        return;
    const double now = platform_.clock->now();
    const double endOfLength = machine_.startedAt() + kMaxRecordingSeconds;
    if (now + kDeadlineSlack >= endOfLength) {
        // What was said so far is still wanted: it is recognised and delivered as usual.
        stopAndTranscribe();
        if (settings_.config().showHUD)
            hud_->show("Запись остановлена: достигнут предел в 10 минут. Распознаю…",
                       platform::HudColor::systemGray);
        return;
    }

    double next = endOfLength;
    // A held key shows the user is there; only a tap can leave the microphone open unnoticed.
    if (machine_.is(State::Kind::toggled)) {
        const double lastHeard = std::max(machine_.startedAt(), recorder_->lastVoicedAt().value_or(0));
        const double endOfSilence = lastHeard + kSilenceSeconds;
        if (now + kDeadlineSlack >= endOfSilence) {
            if (recorder_->voiced()) {
                // Speech heard earlier is not thrown away with the silence after it.
                stopAndTranscribe();
                if (settings_.config().showHUD)
                    hud_->show("Запись остановлена: 30 секунд тишины. Распознаю…",
                               platform::HudColor::systemGray);
                return;
            }
            cancelRecording();
            if (settings_.config().showHUD) {
                hud_->show("Отменено: 30 секунд без речи", platform::HudColor::systemGray);
                hud_->hide(kLimitHideSeconds);
            }
            return;
        }
        next = std::min(next, endOfSilence);
    } else if (machine_.is(State::Kind::holding)) {
        // The hold may still turn into a tap; look again a silence span from now at the latest.
        next = std::min(next, now + kSilenceSeconds);
    }
    watchRecording(next - now);
}

} // namespace velmora
