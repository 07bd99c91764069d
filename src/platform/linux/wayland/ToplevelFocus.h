#pragma once

#include "platform/FocusedApplication.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velmora::linux_backend {

/// The compositor's list of windows (wlr foreign-toplevel management) reduced to what the paste
/// chord needs: which window is activated, and its app id. A window's changes take effect at its
/// "done", as the compositor bundles them.
class ToplevelFocus {
public:
    using Id = std::uintptr_t;

    void appId(Id window, std::string appId);
    void state(Id window, bool activated);
    void done(Id window);
    void closed(Id window);

    /// The activated window's app id (empty when it set none); nothing when no window is
    /// activated. With several (one per seat) the one activated last.
    std::optional<std::string> activeAppId() const;

    /// Whether a state array of the protocol holds "activated".
    static bool saysActivated(const std::uint32_t* states, std::size_t count);

private:
    struct Window {
        std::string appId, pendingAppId;
        bool activated = false, pendingActivated = false;
        std::uint64_t activatedAt = 0;
    };
    std::map<Id, Window> windows_;
    std::uint64_t activations_ = 0;
};

/// The focused application on a Wayland session: the activated window's app id where the
/// compositor tells it; else (an XWayland window, or no such protocol) XWayland's window class;
/// the accessibility tree's terminal role in any case.
platform::FocusedApplicationInfo
waylandFocusedApplication(const std::optional<std::string>& activeAppId,
                          const std::function<std::vector<std::string>()>& xwaylandClasses,
                          bool terminalRole);

} // namespace velmora::linux_backend
