#pragma once

#include <string>

namespace velmora::linux_backend {

/// The kind of graphical session Velmora was started in. On Wayland, X11 facilities (XInput2,
/// XTest, the X clipboard) reach XWayland windows only, so input and paste need other paths.
enum class SessionKind { x11, wayland };

/// Which Wayland compositor runs the session, where it says so. The roles follow the protocols
/// a compositor offers, not its name; the name tells the user's setup steps apart (key
/// bindings, portals) and makes the log readable.
enum class Compositor { none, sway, hyprland, kde, gnome, other };

struct SessionEnvironment {
    std::string waylandDisplay;    ///< WAYLAND_DISPLAY
    std::string sessionType;       ///< XDG_SESSION_TYPE
    std::string display;           ///< DISPLAY
    std::string currentDesktop;    ///< XDG_CURRENT_DESKTOP (a colon-separated list)
    std::string swaySocket;        ///< SWAYSOCK
    std::string hyprlandSignature; ///< HYPRLAND_INSTANCE_SIGNATURE

    static SessionEnvironment current();
};

/// Wayland when a Wayland display is named or the login manager says so; X11 otherwise.
SessionKind detectSession(const SessionEnvironment& environment);
const char* sessionName(SessionKind kind);
/// The compositor of a Wayland session (`none` on X11): its own socket variables first, as
/// XDG_CURRENT_DESKTOP is often left unset by a plain sway or Hyprland start.
Compositor detectCompositor(const SessionEnvironment& environment);

} // namespace velmora::linux_backend
