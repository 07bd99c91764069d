#pragma once

#include "platform/linux/desktop/SessionCapabilities.h"

#include <string>

namespace velmora::linux_backend {

/// Where the hotkey's presses and releases come from (besides the compositor's key bindings,
/// which reach us as control commands in every session).
enum class KeySource {
    xinput2,         ///< X11: the X server shows every client the keyboard.
    xinput2XWayland, ///< Wayland without device access: presses in XWayland windows only.
    inputDevices,    ///< Wayland: the kernel's devices see every key, XWayland's included.
};

/// What types the paste chord.
enum class PasteKeys {
    xtest,           ///< X11.
    xtestXWayland,   ///< Wayland with nothing better: reaches XWayland windows only.
    virtualKeyboard, ///< The compositor's virtual-keyboard protocol.
    uinput,          ///< A keyboard of our own in the kernel; the compositor applies the layout.
    /// The desktop's remote-desktop portal once its session has started (after the user's
    /// consent where the desktop asks), until then and when refused the kernel's keyboard.
    portalThenUinput,
    /// The remote-desktop portal once started; until then XTest, which reaches XWayland only.
    portalThenXWayland,
};

enum class ClipboardSource {
    x11,         ///< The X clipboard of an X11 session.
    xwayland,    ///< The X clipboard that XWayland mirrors; needs a focused window to go further.
    dataControl, ///< The compositor's data-control protocol.
};

/// How the focused application is named (terminals get another paste chord).
enum class WindowSource {
    x11,                         ///< The focused X window's class and process.
    compositorList,              ///< The app id from the compositor's window list.
    terminalRoleAndXWaylandClass ///< AT-SPI's terminal role, and XWayland windows' class.
};

/// Whether the key check ("may Velmora see the keys?") can ever fail.
enum class KeyAccessRule {
    open,                   ///< X11 shows every client the keyboard.
    inputDevicesOrBindings, ///< Readable devices, or a compositor binding has sent a command.
};

/// The roles picked for a session: a plain description, built into objects by DesktopRoles.
struct RoleChoice {
    SessionKind session = SessionKind::x11;
    KeySource keys = KeySource::xinput2;
    PasteKeys paste = PasteKeys::xtest;
    ClipboardSource clipboard = ClipboardSource::x11;
    WindowSource windows = WindowSource::x11;
    KeyAccessRule keyAccess = KeyAccessRule::open;
    /// The hotkey is also asked of the desktop's global-shortcuts portal; its presses and
    /// releases arrive as the compositor bindings' commands do, once the desktop has bound it.
    bool portalShortcut = false;
    /// The setup window explains how to let Velmora see the keys.
    bool keysHint = false;
    /// The tray icon is made in every session: a host that starts later still gets it, and the
    /// controller shows the setup window while there is none.
    bool trayIcon = true;

    bool operator==(const RoleChoice&) const = default;
};

/// The roles for what the session offers. Pure: no probing, no objects.
RoleChoice chooseRoles(const SessionCapabilities& capabilities);

/// One line for the log: the session and the input and paste paths chosen for it.
std::string describeRoles(const RoleChoice& choice);

} // namespace velmora::linux_backend
