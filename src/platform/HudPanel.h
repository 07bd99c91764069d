#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velmora::platform {

/// A rectangle in screen points, origin at the lower left (as the core reasons about it);
/// backends with a top-left origin convert.
struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

enum class HudColor { white, systemGray };

/// The floating plaque: borderless, never takes focus, lets clicks through, above all
/// windows. Main thread. `build` is called once before anything else but the screen queries.
class HudPanel {
public:
    virtual ~HudPanel() = default;

    virtual void build(double width, double height) = 0;
    virtual void setText(const std::string& text) = 0;
    virtual void setDotColor(HudColor color) = 0;
    virtual Rect frame() = 0;
    virtual void setFrameOrigin(double x, double y) = 0;
    /// Shows the panel without activating the application.
    virtual void orderFrontRegardless() = 0;
    virtual void orderOut() = 0;

    /// Visible frame of the screen holding the keyboard focus, if any.
    virtual std::optional<Rect> mainScreenVisibleFrame() = 0;
    /// Visible frames of all screens, the primary first.
    virtual std::vector<Rect> screenVisibleFrames() = 0;
};

} // namespace velmora::platform
