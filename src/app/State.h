#pragma once

namespace velmora {

/// The controller's dictation state. `holding` carries the monotonic time (platform Clock)
/// at which the recorder started, so a wall-clock jump cannot shorten or stretch a hold.
struct State {
    enum class Kind { holding, idle, toggled, processing };

    Kind kind = Kind::idle;
    /// Meaningful only for `holding`.
    double since = 0;

    static State holding(double now) { return {Kind::holding, now}; }
    static State idle() { return {Kind::idle, 0}; }
    static State toggled() { return {Kind::toggled, 0}; }
    static State processing() { return {Kind::processing, 0}; }

    bool is(Kind k) const { return kind == k; }
    bool operator==(const State&) const = default;
};

} // namespace velmora
