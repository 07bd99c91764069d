#pragma once

#include "platform/SoundCue.h"

namespace velmora::platform {

/// Plays a short sound without waiting for it. Main thread. A cue this desktop has no sound
/// for plays nothing.
class Sound {
public:
    virtual ~Sound() = default;
    virtual void play(SoundCue cue) = 0;
};

} // namespace velmora::platform
