#include "platform/linux/wayland/ToplevelFocus.h"

#include <utility>

namespace velmora::linux_backend {

namespace {

// The protocol's state value for the window that has the focus.
constexpr std::uint32_t kActivated = 2;

} // namespace

void ToplevelFocus::appId(Id window, std::string appId)
{
    windows_[window].pendingAppId = std::move(appId);
}

void ToplevelFocus::state(Id window, bool activated)
{
    windows_[window].pendingActivated = activated;
}

void ToplevelFocus::done(Id window)
{
    Window& entry = windows_[window];
    if (entry.pendingActivated && !entry.activated)
        entry.activatedAt = ++activations_;
    entry.appId = entry.pendingAppId;
    entry.activated = entry.pendingActivated;
}

void ToplevelFocus::closed(Id window)
{
    windows_.erase(window);
}

std::optional<std::string> ToplevelFocus::activeAppId() const
{
    const Window* latest = nullptr;
    for (const auto& [id, window] : windows_)
        if (window.activated && (!latest || window.activatedAt > latest->activatedAt))
            latest = &window;
    if (!latest)
        return std::nullopt;
    return latest->appId;
}

bool ToplevelFocus::saysActivated(const std::uint32_t* states, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        if (states[i] == kActivated)
            return true;
    return false;
}

platform::FocusedApplicationInfo
waylandFocusedApplication(const std::optional<std::string>& activeAppId,
                          const std::function<std::vector<std::string>()>& xwaylandClasses, bool terminalRole)
{
    platform::FocusedApplicationInfo info;
    if (activeAppId && !activeAppId->empty()) {
        // A native window: XWayland's idea of the active window is stale or none, so its class
        // must not decide.
        info.windowClasses.push_back(*activeAppId);
    } else if (xwaylandClasses) {
        // No app id: an XWayland window (some compositors give those none), or a compositor that
        // does not list its windows.
        info.windowClasses = xwaylandClasses();
    }
    info.isTerminal = terminalRole;
    return info;
}

} // namespace velmora::linux_backend
