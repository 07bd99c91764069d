#pragma once

#include "Menu.h"

#include <functional>
#include <string>
#include <vector>

namespace velmora::platform {

/// The process-wide application object. Main thread.
class Application {
public:
    virtual ~Application() = default;

    virtual void activateIgnoringOtherApps() = 0;
    virtual void terminate() = 0;
    virtual bool isActive() = 0;
    /// When this application is active and one of its own text inputs has the focus, inserts
    /// the text there, replacing the selection, and returns true; otherwise returns false.
    virtual bool insertIntoFocusedOwnTextInput(const std::string& text) = 0;
    /// Installs the main menu (window and editing shortcuts of the application's windows).
    virtual void setMainMenu(const Menu& menu) = 0;
    /// URLs opened through the application's scheme, delivered on the main thread in order.
    virtual void setOpenURLsHandler(std::function<void(const std::vector<std::string>& urls)> handler) = 0;
};

} // namespace velmora::platform
