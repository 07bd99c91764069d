#pragma once

#include "platform/FocusedApplication.h"
#include "platform/linux/x11/X11Connection.h"

#include <functional>

namespace velmora::linux_backend {

/// The focused application of an X11 session by its window class: the window manager's
/// `_NET_ACTIVE_WINDOW`, or, without a window manager that says, the window holding the input
/// focus and its ancestors, until one carries `WM_CLASS`. The terminal role comes from the
/// accessibility tree (`terminalRole`), for terminals the class table does not know.
class X11FocusedApplication : public platform::FocusedApplication {
public:
    explicit X11FocusedApplication(std::function<bool()> terminalRole);
    platform::FocusedApplicationInfo focusedApplication() override;

private:
    X11Connection connection_;
    std::function<bool()> terminalRole_;
};

} // namespace velmora::linux_backend
