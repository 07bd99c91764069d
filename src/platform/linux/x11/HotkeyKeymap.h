#pragma once

#include <cstdint>
#include <string>

typedef struct _XDisplay Display;

namespace velmora::linux_backend {

/// What the current X keymap makes of the keys the hotkey can be. Right Alt, right Super and
/// right Ctrl are the physical keys at their evdev positions; each can serve only while every
/// layout group gives it its plain modifier (AltGr layouts make right Alt ISO_Level3_Shift,
/// `grp:toggle` makes it switch layouts, `compose:ralt` a compose key). Fn serves only when
/// some key produces XF86Fn, which few keyboards report to X11.
class HotkeyKeymap {
public:
    /// Why this hotkey (right Alt, Fn, right Super, right Control) cannot serve; empty when it can
    /// or when the code names no hotkey. Reads Xlib's copy of the keymap: refresh it after a
    /// mapping change.
    static std::string unavailableReason(Display* display, std::uint16_t keyCode);
};

} // namespace velmora::linux_backend
