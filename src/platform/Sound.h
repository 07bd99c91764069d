#pragma once

#include <string>

namespace velmora::platform {

/// Plays a named short sound ("Tink", "Pop", "Glass") without waiting for it. Main thread.
/// A name without a sound plays nothing.
class Sound {
public:
    virtual ~Sound() = default;
    virtual void play(const std::string& name) = 0;
};

} // namespace velmora::platform
