#pragma once

#include <optional>

typedef struct _XDisplay Display;

namespace velmora::linux_backend {

/// What the X keymap offers the synthetic keys of a paste: where a Latin letter sits and in
/// which layout group, the group the user has locked now, and a key that types nothing.
class ChordKeymap {
public:
    struct Position {
        unsigned keycode = 0;
        int group = 0;
    };

    /// Where `keysym` sits at the first level: in the locked group `preferred` if it is there
    /// (no switch needed), else in the first group that has it. Nothing if no group has it.
    static std::optional<Position> find(Display* display, unsigned long keysym, int preferred);
    /// The layout group the keyboard has locked now (the one the user switched to).
    static int lockedGroup(Display* display);
    /// Locks a layout group, as a layout switch does; the server applies it in request order,
    /// so it takes effect for the synthetic key events that follow.
    static void lockGroup(Display* display, int group);
    /// A keycode that has no symbol in any group or level and is no modifier: pressing it types
    /// nothing and matches no shortcut. The highest such one; nothing when the map has none.
    static std::optional<unsigned> spareKeycode(Display* display);
};

} // namespace velmora::linux_backend
