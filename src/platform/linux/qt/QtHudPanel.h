#pragma once

#include "platform/HudPanel.h"

#include <memory>

namespace velmora::linux_backend {

class HudWidget;

/// The HUD as a frameless, click-through, always-on-top tool window that never takes focus
/// and bypasses the window manager (which would otherwise be free to focus it). The core
/// reasons in bottom-left screen coordinates; Qt's origin is top-left, converted here against
/// the whole virtual desktop.
class QtHudPanel : public platform::HudPanel {
public:
    QtHudPanel();
    ~QtHudPanel() override;

    void build(double width, double height) override;
    void setText(const std::string& text) override;
    void setDotColor(platform::HudColor color) override;
    platform::Rect frame() override;
    void setFrameOrigin(double x, double y) override;
    void orderFrontRegardless() override;
    void orderOut() override;
    std::optional<platform::Rect> mainScreenVisibleFrame() override;
    std::vector<platform::Rect> screenVisibleFrames() override;

    HudWidget* widget() const { return widget_.get(); }

    /// Gets the plaque's first paint ready while nothing waits for it: the font configuration
    /// is read on a worker thread, then the plaque is drawn once off screen. Without it the
    /// first dictation's plaque kept the main loop for tens of milliseconds. Call once the
    /// event loop runs.
    void prepareFirstPaint();

private:
    std::unique_ptr<HudWidget> widget_;
};

} // namespace velmora::linux_backend
