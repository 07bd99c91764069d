#pragma once

#include "app/State.h"
#include "platform/Keys.h"

#include <cstdint>

namespace velmora {

/// The hold/tap state machine of dictation and the numbering of dictations. It decides what a
/// key does and keeps the state; the controller carries the decisions out (recorder, plaque,
/// menu). Times are the platform clock's.
class DictationMachine {
public:
    /// A release sooner than this after the press is a tap, and a key typed that soon after the
    /// press makes the hotkey part of a shortcut.
    static constexpr double kTapSeconds = 0.35;
    /// Capture goes on this long after the stop, so that the last syllable is not clipped.
    static constexpr double kTailSeconds = 0.2;

    enum class Press {
        /// Nothing to do: a dictation is already being held, or its text is on its way.
        ignore,
        start,
        /// The second tap of a tap-started recording.
        stop,
    };
    enum class Release {
        ignore,
        /// A quick tap with tap-to-toggle on: the recording goes on until the next press.
        keepRecording,
        stop,
    };

    const State& state() const { return state_; }
    bool is(State::Kind kind) const { return state_.is(kind); }
    /// Whether a recording is being held or was started by a tap.
    bool recording() const { return is(State::Kind::holding) || is(State::Kind::toggled); }

    /// What a press of the hotkey does now.
    Press pressed() const;
    /// What a release of the hotkey does at `now`; a tap turns the hold into a toggled recording.
    Release released(double now, bool tapToToggle);
    /// Whether another key typed at `now` throws the recording in progress away.
    bool cancelsOn(platform::KeyCode keyCode, double now) const;

    /// The number the next dictation will carry, when it starts.
    std::uint64_t nextNumber() const { return latest_ + 1; }
    /// Dictation `number` has started recording at `now`: it is the latest one from now on.
    void started(std::uint64_t number, double now);
    /// The recording has stopped and its text is on its way.
    void stopped() { state_ = State::processing(); }
    /// Nothing is being recorded nor awaited any more.
    void becameIdle() { state_ = State::idle(); }

    /// The number of the latest dictation started; answers of older ones never touch it.
    std::uint64_t latest() const { return latest_; }
    bool isLatest(std::uint64_t number) const { return number == latest_; }
    /// Clock time at which the latest recording started.
    double startedAt() const { return startedAt_; }

private:
    State state_;
    std::uint64_t latest_ = 0;
    double startedAt_ = 0;
};

} // namespace velmora
