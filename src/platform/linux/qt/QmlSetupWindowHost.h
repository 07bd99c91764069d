#pragma once

#include "platform/SetupWindowHost.h"
#include "platform/linux/qt/QmlSetupWindow.h"

namespace velmora::linux_backend {

/// Makes the Qt Quick setup window. Nothing of Qt Quick is touched before the first window
/// is shown, so an application that never opens it does not pay for the QML engine.
class QmlSetupWindowHost : public platform::SetupWindowHost {
public:
    explicit QmlSetupWindowHost(SetupWindowTexts texts = SetupWindowTexts()) : texts_(std::move(texts)) {}
    std::shared_ptr<platform::SetupWindow> makeSetupWindow(std::shared_ptr<SetupModel> model) override;

private:
    SetupWindowTexts texts_;
};

} // namespace velmora::linux_backend
