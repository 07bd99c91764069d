#pragma once

#include "platform/FocusedApplication.h"
#include "platform/linux/wayland/ToplevelFocus.h"

#include <functional>
#include <memory>
#include <set>

struct zwlr_foreign_toplevel_manager_v1;
struct zwlr_foreign_toplevel_handle_v1;

namespace velmora::linux_backend {

class WaylandConnection;

/// The focused application of a Wayland session. Native Wayland windows have no X11 class, so
/// the compositor's window list (wlr foreign-toplevel management: sway, Hyprland and other
/// wlroots compositors) gives the activated window's app id; XWayland windows keep their class
/// (`xwayland`); the accessibility tree's terminal role (`terminalRole`) catches the rest, and
/// is all there is where the compositor lists no windows to us (GNOME, KDE).
class WaylandFocusedApplication : public platform::FocusedApplication {
public:
    WaylandFocusedApplication(std::shared_ptr<WaylandConnection> connection,
                              std::shared_ptr<platform::FocusedApplication> xwayland,
                              std::function<bool()> terminalRole);
    ~WaylandFocusedApplication() override;

    platform::FocusedApplicationInfo focusedApplication() override;
    /// Whether the compositor lists its windows to us.
    bool listsWindows() const { return manager_ != nullptr; }

private:
    static void onToplevel(void* data, zwlr_foreign_toplevel_manager_v1*,
                           zwlr_foreign_toplevel_handle_v1* handle);
    static void onFinished(void* data, zwlr_foreign_toplevel_manager_v1*);

    std::shared_ptr<WaylandConnection> connection_;
    std::shared_ptr<platform::FocusedApplication> xwayland_;
    std::function<bool()> terminalRole_;
    zwlr_foreign_toplevel_manager_v1* manager_ = nullptr;
    ToplevelFocus windows_;
    std::set<zwlr_foreign_toplevel_handle_v1*> handles_;
};

} // namespace velmora::linux_backend
