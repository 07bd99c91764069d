/*
 * Builds a new setup window on each call, giving it the model and a copy of the stored texts.
 */
#include "platform/linux/qt/QmlSetupWindowHost.h"

#include "platform/linux/qt/QmlSetupWindow.h"

namespace velmora::linux_backend {

std::shared_ptr<platform::SetupWindow> QmlSetupWindowHost::makeSetupWindow(std::shared_ptr<SetupModel> model)
{
    return std::make_shared<QmlSetupWindow>(std::move(model), texts_);
}

} // namespace velmora::linux_backend
