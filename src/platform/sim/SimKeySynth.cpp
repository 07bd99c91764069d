/*
 * Counts and records synthetic key posts, keeping accepted events apart from those the gate lets
 * through.
 */
#include "SimKeySynth.h"

namespace velmora::sim {

bool SimKeySynth::post(const platform::SyntheticKeyEvent& event)
{
    ++attempts_;
    if (failing_)
        return false;
    posted_.push_back(event);
    // The gate is asked once per accepted event, and a closed one still yields true.
    if (!gate_ || gate_())
        delivered_.push_back(event);
    return true;
}

bool SimKeySynth::maskHeldModifier()
{
    ++masks_;
    return !failing_;
}

void SimKeySynth::clear()
{
    masks_ = 0;
    posted_.clear();
    delivered_.clear();
    attempts_ = 0;
}

} // namespace velmora::sim
