#pragma once

#include <cstdint>

namespace velmora::platform {

/// One synthetic keyboard event in the core's vocabulary: a macOS virtual key code and the
/// exact modifier-flag word the event carries (set, not added to what is physically held).
struct SyntheticKeyEvent {
    std::uint16_t keyCode = 0;
    bool keyDown = true;
    std::uint64_t flags = 0;
};

/// Posts synthetic key events to whatever application has the focus. Main thread.
/// Returns false when the event could not be created or posted (silently dropped).
class KeySynth {
public:
    virtual ~KeySynth() = default;
    virtual bool post(const SyntheticKeyEvent& event) = 0;
};

} // namespace velmora::platform
