#pragma once

#include "platform/Sound.h"

#include <string>
#include <vector>

namespace velmora::sim {

/// Records the names of the sounds played, in order.
class SimSound : public platform::Sound {
public:
    void play(const std::string& name) override { played.push_back(name); }

    std::vector<std::string> played;
};

} // namespace velmora::sim
