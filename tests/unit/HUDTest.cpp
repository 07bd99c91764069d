/*
 * Drives the HUD against a simulated panel, main queue and clock, so delayed hides are tested by
 * advancing virtual time instead of waiting. The text tests call displayText directly; the fixture
 * tests go through show and hide and read the result back from the panel. The queue is built on
 * the same clock the tests advance, which is what makes a pending hide come due.
 */
#include "desktop/HUD.h"
#include "platform/sim/SimHudPanel.h"
#include "platform/sim/SimMainQueue.h"
#include "platform/sim/VirtualClock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace velmora;
using platform::HudColor;
using platform::Rect;

namespace {

// The count is in copies, not bytes: repeat("я", 160) gives 160 characters but 320 bytes.
std::string repeat(const std::string& piece, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// Members initialise in declaration order, so the clock must stay above the queue, and the panel
// and queue above the HUD that takes them.
struct HudFixture : ::testing::Test {
    std::shared_ptr<sim::VirtualClock> clock = std::make_shared<sim::VirtualClock>();
    std::shared_ptr<sim::SimMainQueue> main = std::make_shared<sim::SimMainQueue>(clock);
    std::shared_ptr<sim::SimHudPanel> panel = std::make_shared<sim::SimHudPanel>();
    std::shared_ptr<HUD> hud = std::make_shared<HUD>(panel, main);

    // Runs after each fixture test, so a misuse the panel counted fails even a test that never
    // looks for it.
    void TearDown() override { EXPECT_EQ(panel->misuseCount(), 0); }
};

TEST(HUDTextTest, KeepsAtMost160UserPerceivedCharactersWithoutSplittingOne)
{
    // A flag is two code points and the accented letter is a base plus U+0301, yet each must count
    // as one character.
    const std::string flagFR = "🇫🇷", flagDE = "🇩🇪", accented = "e\u0301";
    const std::string family = "👨\u200d👩\u200d👧";
    // 159 letters leave room for exactly one more character, so whatever stands just before them
    // sits at the cut. With "x" and a flag in front the total is 161: the "x" goes, the flag
    // stays, and the ellipsis comes on top of the 160.
    const std::string tail159 = repeat("a", 159);
    const struct {
        std::string name, input, expected;
    } cases[] = {
        {"empty", "", ""},
        {"160 letters", repeat("a", 160), repeat("a", 160)},
        {"161 letters", "b" + repeat("a", 160), "…" + repeat("a", 160)},
        {"160 Cyrillic letters (320 bytes)", repeat("я", 160), repeat("я", 160)},
        {"161 Cyrillic letters", repeat("я", 161), "…" + repeat("я", 160)},
        {"flag counts once", flagFR + tail159, flagFR + tail159},
        {"flag at the cut stays whole", "x" + flagFR + tail159, "…" + flagFR + tail159},
        {"adjacent flags pair from the start", flagFR + flagDE + tail159, "…" + flagDE + tail159},
        {"combining mark counts with its base", accented + tail159, accented + tail159},
        {"combining mark at the cut stays whole", "x" + accented + tail159, "…" + accented + tail159},
        {"joined emoji at the cut", "x" + family + tail159, "…" + family + tail159},
        {"CR LF is one character", "x\r\n" + tail159, "…\r\n" + tail159},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HUD::displayText(c.input), c.expected) << c.name;
}

TEST(HUDTextTest, LongDictationShowsItsMostRecentWordsAndBadBytesBecomeReplacementCharacters)
{
    const std::string megabyte = repeat("слово ", 100'000) + "конец";
    // Counted from the end: 5 characters for the final word, 25 × 6 = 150 for the whole words with
    // their spaces, and the 5 left over are "лово ".
    const std::string shown = HUD::displayText(megabyte);
    // The last 160: the tail of one word, 25 whole words, then the final word.
    EXPECT_EQ(shown, "…" + std::string("лово ") + repeat("слово ", 25) + "конец");
    // The literal is split because a \x escape takes in the hex digits after it, and "b" is one.
    EXPECT_EQ(HUD::displayText("a\xff"
                               "b"),
              "a\uFFFDb");
}

TEST_F(HudFixture, ShowBuildsOnceAndPlacesThePlaqueCentredAboveTheBottom)
{
    hud->show("Слушаю…", HudColor::white);
    EXPECT_EQ(panel->buildCount(), 1);
    EXPECT_DOUBLE_EQ(panel->currentFrame().width, 560);
    EXPECT_DOUBLE_EQ(panel->currentFrame().height, 60);
    EXPECT_TRUE(panel->visible());
    EXPECT_EQ(panel->text(), "Слушаю…");
    EXPECT_EQ(panel->dotColor(), HudColor::white);
    EXPECT_DOUBLE_EQ(panel->currentFrame().x, 440); // 1440 / 2 − 280
    EXPECT_DOUBLE_EQ(panel->currentFrame().y, 80);

    // The second show must reuse the built panel, and its 161 letters prove that show shortens
    // text the way displayText does.
    hud->show(repeat("ж", 161), HudColor::systemGray);
    EXPECT_EQ(panel->buildCount(), 1);
    EXPECT_EQ(panel->text(), "…" + repeat("ж", 160));
    EXPECT_EQ(panel->dotColor(), HudColor::systemGray);
}

TEST_F(HudFixture, EveryShowPlacesThePlaqueOnTheScreenOfThatMoment)
{
    const Rect left{0, 0, 1440, 875}, right{1440, 40, 1920, 1010};
    // The rows depend on their order: with no screens, the third expects the 440 that the second
    // left behind.
    const struct {
        std::string name;
        std::optional<Rect> mainScreen;
        std::vector<Rect> screens;
        double x, y;
    } cases[] = {
        {"main screen, not the first", right, {left, right}, 1440 + 960 - 280, 40 + 80},
        {"no main screen: the first", std::nullopt, {left, right}, 720 - 280, 80},
        {"no screen at all: stays where it was", std::nullopt, {}, 720 - 280, 80},
        {"back on the main screen", right, {left, right}, 1440 + 960 - 280, 40 + 80},
    };
    for (const auto& c : cases) {
        panel->setMainScreen(c.mainScreen);
        panel->setScreens(c.screens);
        hud->show(c.name, HudColor::white);
        EXPECT_DOUBLE_EQ(panel->currentFrame().x, c.x) << c.name;
        EXPECT_DOUBLE_EQ(panel->currentFrame().y, c.y) << c.name;
        EXPECT_TRUE(panel->visible()) << c.name;
    }
}

TEST_F(HudFixture, AShowCancelsThePendingHide)
{
    hud->show("первый", HudColor::white);
    // Due at 1.5 s. The second show comes at 1.0 s, and the clock then runs to 6.0 s, well past
    // the moment the hide would have fired.
    hud->hide(1.5);
    clock->advance(1.0);
    hud->show("второй", HudColor::white);
    clock->advance(5);
    EXPECT_TRUE(panel->visible());
    EXPECT_EQ(panel->text(), "второй");
    EXPECT_EQ(panel->orderOutCount(), 0);
}

TEST_F(HudFixture, OnlyTheLatestHideFires)
{
    hud->show("текст", HudColor::white);
    hud->hide(1.2);
    hud->hide(3.5);
    // This is past the 1.2 s of the first hide but just short of 3.5 s, so a plaque still visible
    // means the first was superseded.
    clock->advance(3.49);
    EXPECT_TRUE(panel->visible());
    clock->advance(0.01);
    EXPECT_FALSE(panel->visible());
    clock->advance(5);
    EXPECT_EQ(panel->orderOutCount(), 1);

    hud->show("снова", HudColor::white); // shown again after a hide has fired
    EXPECT_TRUE(panel->visible());
}

TEST_F(HudFixture, HideBeforeTheFirstShowTouchesNothing)
{
    hud->hide(0.5);
    clock->advance(1);
    EXPECT_EQ(panel->buildCount(), 0);
    EXPECT_EQ(panel->orderOutCount(), 0);
    hud->show("текст", HudColor::white);
    EXPECT_TRUE(panel->visible());
}

TEST_F(HudFixture, APendingHideDoesNotKeepTheHudAlive)
{
    std::weak_ptr<HUD> weak = hud;
    hud->show("текст", HudColor::white);
    hud->hide(1);
    // Drops the fixture's strong reference; if the queued hide held another, the weak pointer
    // would not expire.
    hud.reset();
    EXPECT_TRUE(weak.expired());
    clock->advance(2);
    EXPECT_EQ(panel->orderOutCount(), 0);
}

} // namespace
