#pragma once

#include <string>

namespace velmora::linux_backend {

/// The kind of graphical session Velmora was started in. On Wayland, X11 facilities (XInput2,
/// XTest, the X clipboard) reach XWayland windows only, so input and paste need other paths.
enum class SessionKind { x11, wayland };

struct SessionEnvironment {
    std::string waylandDisplay; ///< WAYLAND_DISPLAY
    std::string sessionType;    ///< XDG_SESSION_TYPE
    std::string display;        ///< DISPLAY

    static SessionEnvironment current();
};

/// Wayland when a Wayland display is named or the login manager says so; X11 otherwise.
SessionKind detectSession(const SessionEnvironment& environment);
const char* sessionName(SessionKind kind);

} // namespace velmora::linux_backend
