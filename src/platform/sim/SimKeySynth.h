#pragma once

#include "platform/KeySynth.h"

#include <functional>
#include <vector>

namespace velmora::sim {

/// Records synthetic key events. It can refuse to post (events not created), and a gate
/// can model the system dropping posted events silently (no Accessibility trust).
class SimKeySynth : public platform::KeySynth {
public:
    bool post(const platform::SyntheticKeyEvent& event) override;
    bool maskHeldModifier() override;

    // Script
    /// While failing, `post` returns false and nothing is posted.
    void setFailing(bool failing) { failing_ = failing; }
    /// Decides whether a posted event reaches the focused application; unset = always.
    void setDeliveryGate(std::function<bool()> gate) { gate_ = std::move(gate); }

    // Inspection
    /// Events that `post` accepted, in order.
    const std::vector<platform::SyntheticKeyEvent>& posted() const { return posted_; }
    /// Events that reached the focused application.
    const std::vector<platform::SyntheticKeyEvent>& delivered() const { return delivered_; }
    /// Every call to `post`, refused ones included.
    int attempts() const { return attempts_; }
    /// How many times the held modifier was masked.
    int masks() const { return masks_; }
    void clear();

private:
    bool failing_ = false;
    std::function<bool()> gate_;
    std::vector<platform::SyntheticKeyEvent> posted_;
    std::vector<platform::SyntheticKeyEvent> delivered_;
    int attempts_ = 0;
    int masks_ = 0;
};

} // namespace velmora::sim
