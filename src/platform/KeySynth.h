#pragma once

#include "platform/Keys.h"

namespace velmora::platform {

/// One synthetic keyboard event in Velmora's vocabulary (Keys.h): the key and the exact
/// modifier word the event carries (set, not added to what is physically held).
struct SyntheticKeyEvent {
    KeyCode keyCode = 0;
    bool keyDown = true;
    ModifierFlags flags = 0;
};

/// Posts synthetic key events to whatever application has the focus. Main thread.
/// Returns false when the event could not be created or posted (silently dropped).
class KeySynth {
public:
    virtual ~KeySynth() = default;
    virtual bool post(const SyntheticKeyEvent& event) = 0;

    /// While the user holds a modifier key, posts one key event that types nothing and is bound
    /// to nothing, so that the focused application and the desktop take the modifier as part of
    /// a chord: many act on a lone press and release of one (Alt opens the menu bar, Super the
    /// launcher), and the paste that follows would land there. Our own monitors never report
    /// it. Returns false where nothing is held or nothing could be posted.
    virtual bool maskHeldModifier() { return false; }
};

} // namespace velmora::platform
