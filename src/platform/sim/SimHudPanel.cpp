/*
 * Keeps the panel's latest state and history in memory, and counts calls out of order as misuses
 * instead of failing, so they still take effect.
 */
#include "SimHudPanel.h"

namespace velmora::sim {

void SimHudPanel::build(double width, double height)
{
    // The post-increment compares the old count: the first build sees 0 and passes, the second
    // sees 1 and counts as a misuse.
    if (buildCount_++ > 0)
        ++misuses_;
    frame_.width = width;
    frame_.height = height;
}

void SimHudPanel::setText(const std::string& text)
{
    requireBuilt();
    text_ = text;
    texts_.push_back(text);
}

void SimHudPanel::setDotColor(platform::HudColor color)
{
    requireBuilt();
    color_ = color;
}

void SimHudPanel::setFrameOrigin(double x, double y)
{
    requireBuilt();
    frame_.x = x;
    frame_.y = y;
}

void SimHudPanel::orderFrontRegardless()
{
    requireBuilt();
    visible_ = true;
    ++orderFronts_;
}

void SimHudPanel::orderOut()
{
    requireBuilt();
    visible_ = false;
    ++orderOuts_;
}

void SimHudPanel::requireBuilt()
{
    if (buildCount_ == 0)
        ++misuses_;
}

} // namespace velmora::sim
