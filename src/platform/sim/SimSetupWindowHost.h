#pragma once

#include "platform/SetupWindowHost.h"

#include <functional>
#include <memory>
#include <vector>

namespace velmora::sim {

/// A setup window that records what was done to it. Main thread (the test's thread).
class SimSetupWindow : public platform::SetupWindow {
public:
    explicit SimSetupWindow(std::shared_ptr<SetupModel> shown) : model(std::move(shown)) {}

    void center() override { ++centerCount; }
    void makeKeyAndOrderFront() override;
    void close() override;
    bool isVisible() override { return visible; }
    void setWillCloseHandler(std::function<void()> handler) override { willClose_ = std::move(handler); }

    /// The user clicks the close button: like `close`, but only a visible window can be clicked.
    void userClose();

    std::shared_ptr<SetupModel> model;
    bool visible = false;
    int centerCount = 0;
    int frontCount = 0;
    int closeCount = 0;

private:
    std::function<void()> willClose_;
};

/// Makes `SimSetupWindow`s and keeps every one it made, in order.
class SimSetupWindowHost : public platform::SetupWindowHost {
public:
    std::shared_ptr<platform::SetupWindow> makeSetupWindow(std::shared_ptr<SetupModel> model) override;

    std::vector<std::shared_ptr<SimSetupWindow>> windows;
    /// The most recently made window, or nullptr.
    std::shared_ptr<SimSetupWindow> last() const { return windows.empty() ? nullptr : windows.back(); }
};

} // namespace velmora::sim
