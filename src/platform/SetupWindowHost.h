#pragma once

#include <functional>
#include <memory>

namespace velmora {
class SetupModel;
}

namespace velmora::platform {

/// The titled window that hosts the setup view. Main thread.
class SetupWindow {
public:
    virtual ~SetupWindow() = default;
    virtual void center() = 0;
    virtual void makeKeyAndOrderFront() = 0;
    /// Closes the window (it is kept for the next showing); fires the will-close handler.
    virtual void close() = 0;
    virtual bool isVisible() = 0;
    /// Called on the main thread whenever the window is about to close, by the user or by `close`.
    virtual void setWillCloseHandler(std::function<void()> handler) = 0;
};

/// Creates the setup window: 520 × 640, titled, closable, transparent title bar with the
/// title hidden, movable by its background, not released on close, hosting the setup view
/// bound to `model` (the view reads and writes the model on the main thread only).
class SetupWindowHost {
public:
    virtual ~SetupWindowHost() = default;
    virtual std::shared_ptr<SetupWindow> makeSetupWindow(std::shared_ptr<SetupModel> model) = 0;
};

} // namespace velmora::platform
