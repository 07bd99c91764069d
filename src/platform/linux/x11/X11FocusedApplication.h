#pragma once

#include "platform/FocusedApplication.h"
#include "platform/linux/x11/X11Connection.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velmora::linux_backend {

/// The focused application of an X11 session by its window class: the window manager's
/// `_NET_ACTIVE_WINDOW`, or, without a window manager that says, the window holding the input
/// focus and its ancestors, until one carries `WM_CLASS`. The terminal role comes from the
/// accessibility tree (`terminalRole`), for terminals the class table does not know.
class X11FocusedApplication : public platform::FocusedApplication {
public:
    explicit X11FocusedApplication(std::function<bool()> terminalRole);
    platform::FocusedApplicationInfo focusedApplication() override;
    /// The process that owns the focused window, as it states it (`_NET_WM_PID`); nothing when
    /// no window has the focus or it does not say.
    std::optional<long> focusedProcessId();

private:
    /// The focused top-level window (the first with a class, walking up from the input focus),
    /// its classes appended to `classes`; 0 when there is none. The caller has set an error
    /// handler that ignores errors.
    unsigned long focusedWindow(std::vector<std::string>& classes);

    X11Connection connection_;
    std::function<bool()> terminalRole_;
};

} // namespace velmora::linux_backend
