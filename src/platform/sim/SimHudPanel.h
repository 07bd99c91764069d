#pragma once

#include "platform/HudPanel.h"

#include <optional>
#include <string>
#include <vector>

namespace velmora::sim {

/// Records what the plaque would show; the screens are scripted. One primary screen of
/// 1440 × 900 with a 25-point menu bar at the top by default.
class SimHudPanel : public platform::HudPanel {
public:
    void build(double width, double height) override;
    void setText(const std::string& text) override;
    void setDotColor(platform::HudColor color) override;
    platform::Rect frame() override { return frame_; }
    void setFrameOrigin(double x, double y) override;
    void orderFrontRegardless() override;
    void orderOut() override;
    std::optional<platform::Rect> mainScreenVisibleFrame() override { return mainScreen_; }
    std::vector<platform::Rect> screenVisibleFrames() override { return screens_; }

    // Script
    void setMainScreen(std::optional<platform::Rect> frame) { mainScreen_ = frame; }
    void setScreens(std::vector<platform::Rect> frames) { screens_ = std::move(frames); }

    // Inspection
    int buildCount() const { return buildCount_; }
    bool visible() const { return visible_; }
    const std::string& text() const { return text_; }
    /// Every text set, in order.
    const std::vector<std::string>& textHistory() const { return texts_; }
    std::optional<platform::HudColor> dotColor() const { return color_; }
    platform::Rect currentFrame() const { return frame_; }
    int orderFrontCount() const { return orderFronts_; }
    int orderOutCount() const { return orderOuts_; }
    /// Calls other than the screen queries made before `build`, and repeated builds.
    int misuseCount() const { return misuses_; }

private:
    void requireBuilt();

    std::optional<platform::Rect> mainScreen_ = platform::Rect{0, 0, 1440, 875};
    std::vector<platform::Rect> screens_{platform::Rect{0, 0, 1440, 875}};
    platform::Rect frame_;
    int buildCount_ = 0;
    bool visible_ = false;
    std::string text_;
    std::vector<std::string> texts_;
    std::optional<platform::HudColor> color_;
    int orderFronts_ = 0;
    int orderOuts_ = 0;
    int misuses_ = 0;
};

} // namespace velmora::sim
