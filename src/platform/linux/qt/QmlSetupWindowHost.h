#pragma once

#include "platform/SetupWindowHost.h"

namespace velmora::linux_backend {

/// Makes the Qt Quick setup window. Nothing of Qt Quick is touched before the first window
/// is made, so an application that never opens it does not pay for the QML engine.
class QmlSetupWindowHost : public platform::SetupWindowHost {
public:
    std::shared_ptr<platform::SetupWindow> makeSetupWindow(std::shared_ptr<SetupModel> model) override;
};

} // namespace velmora::linux_backend
