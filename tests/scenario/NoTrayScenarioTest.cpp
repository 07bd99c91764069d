// A desktop that shows no tray icon: the setup window is the way in, it offers the tray's menu
// itself, and errors that would wait in the menu also go out as desktop notifications.

#include "ControllerHarness.h"
#include "support/TestName.h"

#include "onboarding/SetupWindowController.h"

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::testing;

namespace {

class NoTray : public ControllerHarness {
protected:
    std::shared_ptr<sim::SimSetupWindow> window() const { return sim.setupWindowHost->last(); }
    bool windowShown() const { return window() && window()->visible; }
    SetupModel& model() { return *app->setup()->model; }
    std::vector<std::string> notifications() const
    {
        std::vector<std::string> bodies;
        for (const auto& [summary, body] : sim.notifier->sent) {
            EXPECT_EQ(summary, "Velmora");
            bodies.push_back(body);
        }
        return bodies;
    }
};

TEST_F(NoTray, WithoutATrayAtLaunchTheWindowOpensAndOffersTheMenu)
{
    sim.statusBar->available = false;
    launchReady(); // nothing is missing: only the missing tray opens the window
    EXPECT_TRUE(windowShown());
    EXPECT_FALSE(model().trayAvailable());

    // The window's menu is the tray's, built from the same model, "Выйти" included.
    ASSERT_TRUE(model().menuProvider);
    const platform::Menu menu = model().menuProvider();
    EXPECT_EQ(sim::renderMenu(menu), menuText());
    ASSERT_FALSE(menu.empty());
    const auto& quit = menu.back();
    ASSERT_EQ(quit.title, "Выйти");
    quit.action(quit);
    EXPECT_EQ(sim.application->terminations, 1);
}

TEST_F(NoTray, TheTrayComingAndGoingIsFollowed)
{
    launchReady();
    EXPECT_TRUE(model().trayAvailable());
    EXPECT_FALSE(windowShown()) << "with a tray and nothing missing the window stays closed";

    sim.statusBar->setAvailable(false);
    EXPECT_FALSE(model().trayAvailable());
    EXPECT_TRUE(windowShown()) << "the icon went away and nothing else was on screen";

    window()->userClose();
    sim.statusBar->setAvailable(true);
    EXPECT_TRUE(model().trayAvailable());
    EXPECT_FALSE(windowShown());
}

TEST_F(NoTray, ErrorsGoOutAsNotificationsOnceEach)
{
    sim.statusBar->available = false;
    auto config = readyConfig();
    config.mode = "batch";
    launchReady(config);

    holdSpeakRelease(1.0);
    answerBatch(sim::SimHttpClient::status(500, "{}"));
    const std::vector<std::string> first = notifications();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0], "Ошибка: " + app->lastError());

    // The menu is rebuilt often (a setting, a phrase): the standing error is not said again.
    ASSERT_TRUE(sim.statusItem()->click({"Звуки"}));
    app->rebuildMenu();
    EXPECT_EQ(notifications().size(), 1u);

    // The next failure, after a dictation that started, is news again.
    holdSpeakRelease(1.0);
    answerBatch(sim::SimHttpClient::status(500, "{}"));
    EXPECT_EQ(notifications().size(), 2u);
}

TEST_F(NoTray, WithATrayNothingIsNotifiedUntilItGoes)
{
    writeSettingsFile(R"({"apiKey": "kv_x", "prettify": "yes"})");
    grantEverything();
    launchWithFile();
    EXPECT_TRUE(notifications().empty()) << "the tray's menu shows the broken file";

    sim.statusBar->setAvailable(false);
    const auto sent = notifications();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], *app->configError());
}

} // namespace
