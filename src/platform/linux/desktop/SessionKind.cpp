#include "platform/linux/desktop/SessionKind.h"

#include <cstdlib>

namespace velmora::linux_backend {

namespace {

std::string variable(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

} // namespace

SessionEnvironment SessionEnvironment::current()
{
    return {variable("WAYLAND_DISPLAY"), variable("XDG_SESSION_TYPE"), variable("DISPLAY")};
}

SessionKind detectSession(const SessionEnvironment& environment)
{
    if (!environment.waylandDisplay.empty())
        return SessionKind::wayland;
    // Started by the login manager before the compositor exported its display name (autostart
    // races): Wayland clients then try the default display, "wayland-0".
    if (environment.sessionType == "wayland")
        return SessionKind::wayland;
    return SessionKind::x11;
}

const char* sessionName(SessionKind kind)
{
    return kind == SessionKind::wayland ? "Wayland" : "X11";
}

} // namespace velmora::linux_backend
