// Start-up: what the controller sets up, the deferred setup check and the trust poller.

#include "ControllerHarness.h"
#include "support/TestName.h"

#include "desktop/HotkeyMonitor.h"
#include "onboarding/SetupWindowController.h"

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::testing;

namespace {

class Launch : public ControllerHarness {};

TEST_F(Launch, SetsUpTheItemTheMonitorsAndTheMainMenu)
{
    launchReady();
    ASSERT_EQ(sim.statusBar->items.size(), 1u);
    EXPECT_EQ(icon(), "idle");
    EXPECT_EQ(sim.statusItem()->menuInstalls, 1);
    // Four is the full set of key monitors. The trust tests below rely on the same number when
    // they count reinstallations.
    EXPECT_EQ(sim.keyMonitor->installedCount(), 4u);
    EXPECT_TRUE(sim.application->mainMenu.has_value());
    EXPECT_EQ(app->state().kind, State::Kind::idle);
    EXPECT_TRUE(app->history().empty());
    EXPECT_EQ(app->lastError(), "");
}

// The fallback is checked twice: by the kind the controller reports, and by a right Option press
// that really starts a dictation.
TEST_F(Launch, AnUnknownHotkeyWatchesRightOption)
{
    auto config = readyConfig();
    config.hotkey = "";
    launchReady(config);
    EXPECT_EQ(app->hotkey()->kind, HotkeyKind::rightAlt);
    sim.keyMonitor->sendToOtherApplication(
        sim::SimKeyMonitor::flagsChanged(platform::key::rightAlt, platform::modifier::rightAlt));
    EXPECT_EQ(app->state().kind, State::Kind::holding);
    EXPECT_EQ(app->config().hotkey, ""); // the setting itself is left as written
}

// The first three values describe what the user has at launch; showsSetup is the expected outcome.
struct MissingCase {
    const char* name;
    bool key;
    bool trusted;
    platform::MicrophoneAccess mic;
    bool showsSetup;
};
void PrintTo(const MissingCase& c, std::ostream* os)
{
    velmora::testing::printCase(c, os);
}

class DeferredSetupCheck : public ControllerHarness, public ::testing::WithParamInterface<MissingCase> {};

// The check is due 1.2 s after launch: at 1.19 s no window may exist yet, and the next 0.01 s
// decides. The statuses are compared as well, so a window opened with stale values would fail.
TEST_P(DeferredSetupCheck, OpensTheSetupWindowWhenSomethingIsMissing)
{
    const auto& c = GetParam();
    launchWith(c.key, c.trusted, c.mic);
    advance(1.19);
    EXPECT_TRUE(sim.setupWindowHost->windows.empty());
    advance(0.01);
    if (!c.showsSetup) {
        EXPECT_TRUE(sim.setupWindowHost->windows.empty());
        return;
    }
    ASSERT_EQ(sim.setupWindowHost->windows.size(), 1u);
    EXPECT_TRUE(sim.setupWindowHost->last()->visible);
    // The window shows the statuses of that moment.
    EXPECT_EQ(app->setup()->model->hasKey(), c.key);
    EXPECT_EQ(app->setup()->model->ax(), c.trusted);
    EXPECT_EQ(app->setup()->model->mic(), c.mic);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeferredSetupCheck,
    ::testing::Values(MissingCase{"NoKey", false, true, platform::MicrophoneAccess::granted, true},
                      MissingCase{"NoTrust", true, false, platform::MicrophoneAccess::granted, true},
                      MissingCase{"MicrophoneNotAsked", true, true, platform::MicrophoneAccess::notAsked,
                                  true},
                      MissingCase{"NothingMissing", true, true, platform::MicrophoneAccess::granted, false}),
    [](const auto& instance) { return std::string(instance.param.name); });

TEST_F(Launch, TrustGrantedWhileRunningRestartsTheMonitorAndRebuildsTheMenu)
{
    // With the microphone granted and a key configured, trust is the one thing missing, so the
    // first menu line speaks of it.
    sim.microphone->setStatus(platform::MicrophoneAccess::granted);
    launch(readyConfig());
    EXPECT_EQ(sim.statusItem()->menu.at(0).title, "Нужен Универсальный доступ");
    // These counters only grow and the launch has already raised them, so the checks below compare
    // against the values of this moment.
    const auto installs = sim.keyMonitor->installRequests().size();
    const int menus = sim.statusItem()->menuInstalls;
    const int tints = sim.statusItem()->tintResets;

    // Four seconds cover two polls and end exactly on one. That is why 1.99 s further on the new
    // trust is still unnoticed and the following 0.01 s brings the next poll.
    advance(4); // unchanged trust: the poller does nothing
    EXPECT_EQ(sim.keyMonitor->installRequests().size(), installs);
    EXPECT_EQ(sim.statusItem()->menuInstalls, menus);

    sim.accessibility->setTrusted(true);
    advance(1.99);
    EXPECT_EQ(sim.keyMonitor->installRequests().size(), installs) << "trust is looked at every 2 s";
    advance(0.01);
    // Four more requests with still four monitors installed: the old ones were removed, not
    // doubled, which would report each key twice.
    EXPECT_EQ(sim.keyMonitor->installRequests().size(), installs + 4);
    EXPECT_EQ(sim.keyMonitor->installedCount(), 4u);
    EXPECT_EQ(sim.statusItem()->menuInstalls, menus + 1);
    EXPECT_EQ(sim.statusItem()->menu.at(0).title, "Готово: зажмите Правый Option ⌥");
    EXPECT_EQ(sim.statusItem()->tintResets, tints); // the icon is not redrawn by the poller

    // Losing trust is a change too: another four requests make eight since the baseline, and the
    // first line asks for access again.
    sim.accessibility->setTrusted(false); // and back again
    advance(2);
    EXPECT_EQ(sim.keyMonitor->installRequests().size(), installs + 8);
    EXPECT_EQ(sim.statusItem()->menu.at(0).title, "Нужен Универсальный доступ");
}

// Only the controller is destroyed; the simulated platform outlives it, so its timers and monitors
// can be counted afterwards.
TEST_F(Launch, AGoneControllerLeavesNoTimerOrMonitorBehind)
{
    launchReady();
    app.reset();
    EXPECT_EQ(sim.mainQueue->validTimerCount(), 0u);
    EXPECT_EQ(sim.keyMonitor->installedCount(), 0u);
    // Ten seconds pass both the 1.2 s setup check and several 2 s polls. A callback still holding
    // on to the destroyed controller would run in this time.
    advance(10); // the deferred check and the poller find nobody
    EXPECT_TRUE(sim.setupWindowHost->windows.empty());
}

} // namespace
