#pragma once

#include "platform/Sound.h"

#include <string>
#include <vector>

namespace velmora::sim {

/// Records the sounds played (by name), in order.
class SimSound : public platform::Sound {
public:
    void play(platform::SoundCue cue) override { played.push_back(platform::soundCueName(cue)); }

    std::vector<std::string> played;
};

} // namespace velmora::sim
