/*
 * Drives one panel that is built on the first `show` and reused afterwards. `show` and `hide`
 * share `hideWork_`: each cancels the hide scheduled before it, so the latest call decides whether
 * the plaque stays. Long text is cut to its tail before it reaches the panel.
 */
#include "HUD.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <utility>

namespace velmora {

HUD::HUD(std::shared_ptr<platform::HudPanel> panel, std::shared_ptr<platform::MainQueue> main)
    : panel_(std::move(panel)), main_(std::move(main))
{
}

void HUD::show(const std::string& text, platform::HudColor color)
{
    if (!panel_)
        return;
    if (!built_) {
        panel_->build(kWidth, kHeight);
        built_ = true;
    }
    // Without this, a hide scheduled for the previous text would take the new one off screen
    // early.
    if (hideWork_) {
        hideWork_->cancel();
        hideWork_.reset();
    }
    panel_->setText(displayText(text));
    panel_->setDotColor(color);
    position();
    panel_->orderFrontRegardless();
}

void HUD::hide(double afterSeconds)
{
    if (hideWork_)
        hideWork_->cancel();
    std::weak_ptr<HUD> weak = weak_from_this();
    hideWork_ = std::make_shared<platform::WorkItem>([weak] {
        auto self = weak.lock();
        // `built_` is set only after `show` has found a panel, so it also guards against a null
        // `panel_`.
        if (self && self->built_)
            self->panel_->orderOut();
    });
    if (main_)
        main_->postAfter(afterSeconds, hideWork_);
}

void HUD::position()
{
    // Placed anew on every show: the user may have moved to another display since.
    std::optional<platform::Rect> screen = panel_->mainScreenVisibleFrame();
    if (!screen) {
        auto screens = panel_->screenVisibleFrames();
        if (screens.empty())
            return; // nowhere to go: keep the last position
        screen = screens.front();
    }
    const double width = panel_->frame().width;
    // Centres the panel: on a screen at x 0 and 1920 wide, a 560 wide panel starts at 960 - 280 =
    // 680.
    const double x = screen->x + screen->width / 2 - width / 2;
    const double y = screen->y + kBottomMargin;
    panel_->setFrameOrigin(x, y);
}

std::string HUD::displayText(const std::string& text)
{
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    std::string result;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> clusters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !clusters) {
        unicode.toUTF8String(result);
        return result;
    }
    clusters->setText(unicode);
    // Walk back from the end: a long dictation costs only the clusters we keep.
    int32_t start = clusters->last();
    for (int kept = 0; kept < kMaxClusters && start > 0; ++kept)
        start = clusters->previous();
    // Reaching 0 means everything fitted, empty text and exactly 160 clusters included. With 161,
    // `start` stops after the first cluster and the ellipsis replaces it.
    if (start <= 0) {
        unicode.toUTF8String(result);
        return result;
    }
    result = "…";
    unicode.tempSubString(start).toUTF8String(result);
    return result;
}

} // namespace velmora
