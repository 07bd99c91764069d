/*
 * Tells Wayland from X11 and names the compositor, using only environment variables captured once
 * into a SessionEnvironment, so both decisions can be run on made-up values.
 */
#include "platform/linux/desktop/SessionKind.h"

#include <cctype>
#include <cstdlib>

namespace velmora::linux_backend {

namespace {

std::string variable(const char* name)
{
    const char* value = std::getenv(name);
    // getenv returns null for an unset variable, which must not reach std::string; unset and empty
    // therefore look the same later.
    return value ? value : "";
}

} // namespace

SessionEnvironment SessionEnvironment::current()
{
    return {variable("WAYLAND_DISPLAY"), variable("XDG_SESSION_TYPE"),
            variable("DISPLAY"),         variable("XDG_CURRENT_DESKTOP"),
            variable("SWAYSOCK"),        variable("HYPRLAND_INSTANCE_SIGNATURE")};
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

Compositor detectCompositor(const SessionEnvironment& environment)
{
    if (detectSession(environment) != SessionKind::wayland)
        return Compositor::none;
    // The compositors' own variables are tried before the desktop list, so they win when the two
    // disagree.
    if (!environment.swaySocket.empty())
        return Compositor::sway;
    if (!environment.hyprlandSignature.empty())
        return Compositor::hyprland;
    // "ubuntu:GNOME", "KDE", "sway": any entry of the list names the desktop.
    std::string desktops = ":" + environment.currentDesktop + ":";
    // tolower is undefined for negative values other than EOF, hence the cast to unsigned char.
    for (char& c : desktops)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The added colons make only whole entries match: "ubuntu:GNOME" becomes ":ubuntu:gnome:",
    // which holds ":gnome:", while "gnome-classic" alone would not.
    if (desktops.find(":kde:") != std::string::npos)
        return Compositor::kde;
    if (desktops.find(":gnome:") != std::string::npos)
        return Compositor::gnome;
    if (desktops.find(":sway:") != std::string::npos)
        return Compositor::sway;
    if (desktops.find(":hyprland:") != std::string::npos)
        return Compositor::hyprland;
    return Compositor::other;
}

} // namespace velmora::linux_backend
