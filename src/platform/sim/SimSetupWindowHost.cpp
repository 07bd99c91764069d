#include "SimSetupWindowHost.h"

namespace velmora::sim {

void SimSetupWindow::makeKeyAndOrderFront()
{
    ++frontCount;
    visible = true;
}

void SimSetupWindow::close()
{
    ++closeCount;
    // The handler runs before the window leaves the screen, as a will-close notification does.
    if (willClose_)
        willClose_();
    visible = false;
}

void SimSetupWindow::userClose()
{
    if (visible)
        close();
}

std::shared_ptr<platform::SetupWindow> SimSetupWindowHost::makeSetupWindow(std::shared_ptr<SetupModel> model)
{
    auto window = std::make_shared<SimSetupWindow>(std::move(model));
    windows.push_back(window);
    return window;
}

} // namespace velmora::sim
