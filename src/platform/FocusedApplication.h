#pragma once

#include <string>
#include <vector>

namespace velmora::platform {

/// What the desktop tells about the application that has the keyboard focus.
struct FocusedApplicationInfo {
    /// The names its window goes by, as the desktop reports them (an X11 WM_CLASS gives the
    /// instance and the class, a Wayland surface its app id); empty when unknown.
    std::vector<std::string> windowClasses;
    /// The accessibility tree calls the focused element, or one of its ancestors, a terminal.
    bool isTerminal = false;
};

/// Identifies the focused application, so that text goes in the way that application pastes.
/// Main thread; answers quickly (backends bound their queries), and an unknown application
/// gives an empty answer.
class FocusedApplication {
public:
    virtual ~FocusedApplication() = default;
    virtual FocusedApplicationInfo focusedApplication() = 0;
};

} // namespace velmora::platform
