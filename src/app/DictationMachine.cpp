/*
 * Answers what a hotkey press, a release or another typed key means in the current state; a press
 * or a stop changes nothing here until the caller reports it through started, stopped or
 * becameIdle.
 */
#include "app/DictationMachine.h"

namespace velmora {

DictationMachine::Press DictationMachine::pressed() const
{
    if (is(State::Kind::idle))
        return Press::start;
    if (is(State::Kind::toggled))
        return Press::stop;
    return Press::ignore;
}

DictationMachine::Release DictationMachine::released(double now, bool tapToToggle)
{
    if (!is(State::Kind::holding))
        return Release::ignore;
    // With the 0.35 s limit, a release 0.2 s after the press keeps recording, and one at exactly
    // 0.35 s stops.
    if (tapToToggle && now - state_.since < kTapSeconds) {
        state_ = State::toggled();
        return Release::keepRecording;
    }
    return Release::stop;
}

bool DictationMachine::cancelsOn(platform::KeyCode keyCode, double now) const
{
    if (is(State::Kind::toggled))
        return keyCode == platform::key::escape;
    // Typing right after the press means the hotkey was part of a shortcut, not dictation.
    if (is(State::Kind::holding))
        return keyCode == platform::key::escape || now - state_.since < kTapSeconds;
    return false;
}

void DictationMachine::started(std::uint64_t number, double now)
{
    latest_ = number;
    state_ = State::holding(now);
    startedAt_ = now;
}

} // namespace velmora
