#pragma once

#include "platform/HudPanel.h"
#include "platform/MainQueue.h"
#include "platform/WorkItem.h"

#include <memory>
#include <string>

namespace velmora {

/// The floating plaque near the bottom of the screen: one line or two of text beside a
/// coloured dot. Main thread only. Create with `std::make_shared`: a pending hide holds the
/// HUD weakly.
class HUD : public std::enable_shared_from_this<HUD> {
public:
    static constexpr double kWidth = 560;
    static constexpr double kHeight = 60;
    /// Distance from the bottom of the screen's visible frame.
    static constexpr double kBottomMargin = 80;
    /// Longer texts show only their most recent clusters, after an ellipsis.
    static constexpr int kMaxClusters = 160;

    HUD(std::shared_ptr<platform::HudPanel> panel, std::shared_ptr<platform::MainQueue> main);

    /// Sets text and dot colour, places the plaque on the current screen and brings it to the
    /// front without taking focus. Cancels a pending hide.
    void show(const std::string& text, platform::HudColor color);
    /// Takes the plaque off screen after the delay; replaces any pending hide.
    void hide(double afterSeconds);

    /// `text` as shown: up to 160 user-perceived characters unchanged, longer ones as "…"
    /// followed by the last 160. Ill-formed UTF-8 comes out as U+FFFD.
    static std::string displayText(const std::string& text);

private:
    void position();

    std::shared_ptr<platform::HudPanel> panel_;
    std::shared_ptr<platform::MainQueue> main_;
    bool built_ = false;
    std::shared_ptr<platform::WorkItem> hideWork_;
};

} // namespace velmora
