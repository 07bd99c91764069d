/*
 * Finds the focused application by following the compositor's window list. Binding the manager
 * makes the compositor announce its windows; their events feed windows_, keyed by handle address,
 * while handles_ holds the proxies that still have to be destroyed. focusedApplication() makes a
 * round trip so that this state is current, then hands the active app id, the XWayland lookup and
 * the terminal role to waylandFocusedApplication().
 */
#include "platform/linux/wayland/WaylandFocusedApplication.h"

#include "platform/linux/wayland/WaylandConnection.h"

#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <utility>

namespace velmora::linux_backend {

namespace {

// The proxy's address serves as the window's identity. It is unique only while the proxy lives, so
// a window must be reported closed before its proxy is destroyed, as a later window may get the
// same address.
ToplevelFocus::Id idOf(zwlr_foreign_toplevel_handle_v1* handle)
{
    return reinterpret_cast<ToplevelFocus::Id>(handle);
}

} // namespace

WaylandFocusedApplication::WaylandFocusedApplication(std::shared_ptr<WaylandConnection> connection,
                                                     std::shared_ptr<platform::FocusedApplication> xwayland,
                                                     std::function<bool()> terminalRole)
    : connection_(std::move(connection)), xwayland_(std::move(xwayland)),
      terminalRole_(std::move(terminalRole))
{
    if (!connection_)
        return;
    manager_ = static_cast<zwlr_foreign_toplevel_manager_v1*>(
        connection_->bind(&zwlr_foreign_toplevel_manager_v1_interface, 3));
    // Without the manager the object still works: focusedApplication() then relies on XWayland and
    // the terminal role.
    if (!manager_)
        return;
    static const zwlr_foreign_toplevel_manager_v1_listener listener = {
        .toplevel = &WaylandFocusedApplication::onToplevel,
        .finished = &WaylandFocusedApplication::onFinished,
    };
    zwlr_foreign_toplevel_manager_v1_add_listener(manager_, &listener, this);
    // The windows open now, and which has the focus, come right after binding.
    connection_->roundtrip();
}

WaylandFocusedApplication::~WaylandFocusedApplication()
{
    // The connection may outlive us: nothing of ours may be left to receive its events.
    for (auto* handle : handles_)
        zwlr_foreign_toplevel_handle_v1_destroy(handle);
    if (manager_) {
        zwlr_foreign_toplevel_manager_v1_stop(manager_);
        zwlr_foreign_toplevel_manager_v1_destroy(manager_);
    }
    // Destroying only queues requests, and a connection that lives on may not send them soon by
    // itself.
    if (connection_)
        connection_->flush();
}

void WaylandFocusedApplication::onToplevel(void* data, zwlr_foreign_toplevel_manager_v1*,
                                           zwlr_foreign_toplevel_handle_v1* handle)
{
    static const zwlr_foreign_toplevel_handle_v1_listener listener = {
        .title = [](void*, zwlr_foreign_toplevel_handle_v1*, const char*) {},
        .app_id =
            [](void* owner, zwlr_foreign_toplevel_handle_v1* toplevel, const char* appId) {
                static_cast<WaylandFocusedApplication*>(owner)->windows_.appId(idOf(toplevel),
                                                                               appId ? appId : "");
            },
        .output_enter = [](void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {},
        .output_leave = [](void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {},
        .state =
            [](void* owner, zwlr_foreign_toplevel_handle_v1* toplevel, wl_array* states) {
                // The event carries the full set of states, so a missing "activated" means the
                // window lost the focus. The array size is in bytes: 8 bytes hold 2 states.
                static_cast<WaylandFocusedApplication*>(owner)->windows_.state(
                    idOf(toplevel),
                    ToplevelFocus::saysActivated(static_cast<const std::uint32_t*>(states->data),
                                                 states->size / sizeof(std::uint32_t)));
            },
        .done =
            [](void* owner, zwlr_foreign_toplevel_handle_v1* toplevel) {
                static_cast<WaylandFocusedApplication*>(owner)->windows_.done(idOf(toplevel));
            },
        .closed =
            [](void* owner, zwlr_foreign_toplevel_handle_v1* toplevel) {
                auto* self = static_cast<WaylandFocusedApplication*>(owner);
                self->windows_.closed(idOf(toplevel));
                // Taken out of the set before the proxy is destroyed, or the destructor would
                // destroy it a second time.
                self->handles_.erase(toplevel);
                zwlr_foreign_toplevel_handle_v1_destroy(toplevel);
            },
        .parent = [](void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {},
    };
    auto* self = static_cast<WaylandFocusedApplication*>(data);
    self->handles_.insert(handle);
    // Attached at once, since events dispatched for a handle without a listener are lost.
    zwlr_foreign_toplevel_handle_v1_add_listener(handle, &listener, self);
}

void WaylandFocusedApplication::onFinished(void* data, zwlr_foreign_toplevel_manager_v1* manager)
{
    auto* self = static_cast<WaylandFocusedApplication*>(data);
    zwlr_foreign_toplevel_manager_v1_destroy(manager);
    // Null makes listsWindows() false, keeps the destructor from using the destroyed manager, and
    // stops focusedApplication() from relying on a list that gets no more updates.
    self->manager_ = nullptr;
}

platform::FocusedApplicationInfo WaylandFocusedApplication::focusedApplication()
{
    std::optional<std::string> active;
    if (manager_ && connection_ && !connection_->broken()) {
        // Focus changes the loop has not dispatched yet count: the chord is chosen right now.
        connection_->roundtrip();
        active = windows_.activeAppId();
    }
    // The XWayland lookup is passed as a function and runs only if it is called, whereas the
    // terminal role is evaluated here on each call when one was supplied.
    return waylandFocusedApplication(
        active,
        [this] {
            return xwayland_ ? xwayland_->focusedApplication().windowClasses : std::vector<std::string>{};
        },
        terminalRole_ && terminalRole_());
}

} // namespace velmora::linux_backend
