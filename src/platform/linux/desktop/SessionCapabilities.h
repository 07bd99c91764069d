#pragma once

#include "platform/linux/desktop/SessionKind.h"

namespace velmora::linux_backend {

/// What the session offers Velmora, as found at start: the facts the role choice rests on, and
/// nothing else. Plain values, so that the choice can be tested row by row; a new way in (the
/// desktop portals, say) is a new field here and a new rule in chooseRoles.
struct SessionCapabilities {
    SessionKind session = SessionKind::x11;
    Compositor compositor = Compositor::none;

    // The compositor's own protocols (Wayland).
    /// A virtual keyboard was granted (wlroots compositors; KWin refuses ordinary clients).
    bool virtualKeyboard = false;
    /// The data-control clipboard, readable and writable without a focused window of ours.
    bool dataControl = false;
    /// The compositor lists its windows to us (the focused window's app id).
    bool windowList = false;

    // The kernel's input path.
    /// The input devices under /dev/input are readable (the "input" group).
    bool inputDevicesReadable = false;
    /// /dev/uinput is writable, so that a keyboard of our own can type the paste chord.
    bool uinput = false;

    // The desktop portals (GNOME, KDE Plasma, Hyprland).
    /// The portals' frontend is running or can be started on the session bus. Whether a desktop
    /// backend behind it grants the global shortcut or the remote-desktop session is only known
    /// once its session exists: the roles try, and count a path once it is there.
    bool portalFrontend = false;

    /// A tray host shows our icon now (it may still come later: the tray follows it).
    bool trayHost = false;

    bool operator==(const SessionCapabilities&) const = default;
};

} // namespace velmora::linux_backend
