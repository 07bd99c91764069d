/*
 * Checks the observable model behind the setup window and the controller that keeps it up to date.
 * The model tests fix the notification contract: observers run before a value changes, and they
 * run even when the new value is the same. The controller tests build a platform from simulated
 * parts, change a status there, and look for it in the model after a refresh, a show or a timer
 * tick. Time moves only when a test advances the shared virtual clock, so tick counts are exact.
 */
#include "onboarding/SetupModel.h"
#include "onboarding/SetupWindowController.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimApplication.h"
#include "platform/sim/SimMainQueue.h"
#include "platform/sim/SimMicrophone.h"
#include "platform/sim/SimSetupWindowHost.h"
#include "platform/sim/VirtualClock.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace velmora;

namespace {

// ---- The model ----

struct FieldCase {
    const char* name;
    // Must leave a value different from the current one, because the test compares the readings
    // before and after.
    std::function<void(SetupModel&)> assign;
    std::function<std::string(const SetupModel&)> read;
};

// One entry per setter, so a new notifying field needs a new entry here to be covered. The
// assignments derive the new value from the old one, by flipping it or adding to it, and so change
// it whatever the default is.
std::vector<FieldCase> publishedFields()
{
    return {
        {"hasKey", [](SetupModel& m) { m.setHasKey(!m.hasKey()); },
         [](const SetupModel& m) { return std::to_string(m.hasKey()); }},
        {"mic",
         [](SetupModel& m) {
             // A new model starts at notAsked, so this assigns granted. The other branch keeps the
             // assignment a real change if the start value ever becomes granted.
             m.setMic(m.mic() == platform::MicrophoneAccess::granted ? platform::MicrophoneAccess::denied
                                                                     : platform::MicrophoneAccess::granted);
         },
         [](const SetupModel& m) { return std::to_string(static_cast<int>(m.mic())); }},
        {"ax", [](SetupModel& m) { m.setAx(!m.ax()); },
         [](const SetupModel& m) { return std::to_string(m.ax()); }},
        {"hotkeyTitle", [](SetupModel& m) { m.setHotkeyTitle(m.hotkeyTitle() + "x"); },
         [](const SetupModel& m) { return m.hotkeyTitle(); }},
        {"tryText", [](SetupModel& m) { m.setTryText(m.tryText() + "x"); },
         [](const SetupModel& m) { return m.tryText(); }},
        {"keyDraft", [](SetupModel& m) { m.setKeyDraft(m.keyDraft() + "x"); },
         [](const SetupModel& m) { return m.keyDraft(); }},
        {"keyMessage", [](SetupModel& m) { m.setKeyMessage(m.keyMessage() + "x"); },
         [](const SetupModel& m) { return m.keyMessage(); }},
        {"keyOffer", [](SetupModel& m) { m.setKeyOffer(m.storedKeyMask() + "a", m.offeredKeyMask() + "b"); },
         [](const SetupModel& m) { return m.storedKeyMask() + "|" + m.offeredKeyMask(); }},
    };
}

TEST(SetupModel, EveryAssignmentNotifiesOnceBeforeTheChange)
{
    // A fresh model per field keeps the notification count and the start value independent of the
    // fields tested before it.
    for (const auto& field : publishedFields()) {
        SetupModel model;
        std::vector<std::string> seen; // the value each notification saw
        // Reads the field from inside the notification. That is how the test tells "before the
        // change" from "after it": the recorded value must still be the old one.
        model.addObserver([&] { seen.push_back(field.read(model)); });

        const auto before = field.read(model);
        field.assign(model);
        // Stops here on failure because the next line indexes the first element. The key offer
        // sets two masks in one call and must still notify once.
        ASSERT_EQ(seen.size(), 1u) << field.name;
        EXPECT_EQ(seen[0], before) << field.name << ": observers must run before the value changes";
        EXPECT_NE(field.read(model), before) << field.name;
    }
}

TEST(SetupModel, AssigningTheSameValueStillNotifies)
{
    SetupModel model;
    int notifications = 0;
    model.addObserver([&] { ++notifications; });
    model.setHasKey(false);
    model.setMic(platform::MicrophoneAccess::notAsked);
    model.setAx(false);
    model.setHotkeyTitle(model.hotkeyTitle());
    model.setTryText("");
    model.setKeyDraft("");
    model.setKeyMessage("");
    // One notification for each of the seven calls above, though none of them changes a value.
    EXPECT_EQ(notifications, 7);
}

TEST(SetupModel, ObserversCanBeRemovedEvenWhileBeingNotified)
{
    SetupModel model;
    std::vector<std::string> log;
    // Declared ahead of the registration because the callback captures it by reference; the real
    // id is known only once addObserver returns.
    int selfRemoving = 0;
    selfRemoving = model.addObserver([&] {
        log.push_back("once");
        model.removeObserver(selfRemoving);
    });
    const int other = model.addObserver([&] { log.push_back("other"); });
    // Both observers run in this round, so removing the first one in mid-notification must not
    // make the loop skip the second.
    model.setAx(true);
    model.removeObserver(other);
    // No observer is left by now, so this change adds nothing to the log.
    model.setAx(false);
    EXPECT_EQ(log, (std::vector<std::string>{"once", "other"}));
}

TEST(SetupModel, AllDoneNeedsKeyAuthorisedMicrophoneAndTrust)
{
    struct Case {
        bool hasKey;
        platform::MicrophoneAccess mic;
        bool ax;
        bool allDone;
    };
    using A = platform::MicrophoneAccess;
    // The first row has everything in place. The next five each spoil one condition, with the
    // microphone tried in its three other states, so no single condition can be dropped from the
    // rule unnoticed. The last row has none of them.
    const Case cases[] = {
        {true, A::granted, true, true},     {false, A::granted, true, false},
        {true, A::notAsked, true, false},   {true, A::restricted, true, false},
        {true, A::denied, true, false},     {true, A::granted, false, false},
        {false, A::notAsked, false, false},
    };
    for (const auto& c : cases) {
        SetupModel model;
        model.setHasKey(c.hasKey);
        model.setMic(c.mic);
        model.setAx(c.ax);
        EXPECT_EQ(model.allDone(), c.allDone) << c.hasKey << " " << static_cast<int>(c.mic) << " " << c.ax;
    }
}

// ---- The window controller ----

struct ControllerFixture : ::testing::Test {
    // Comes first because members are initialised in order of declaration and the main queue is
    // built from it. Sharing one clock lets a single advance drive the controller's timer.
    std::shared_ptr<sim::VirtualClock> clock = std::make_shared<sim::VirtualClock>();
    std::shared_ptr<sim::SimMainQueue> mainQueue = std::make_shared<sim::SimMainQueue>(clock);
    std::shared_ptr<sim::SimMicrophone> microphone = std::make_shared<sim::SimMicrophone>();
    std::shared_ptr<sim::SimAccessibility> accessibility = std::make_shared<sim::SimAccessibility>();
    std::shared_ptr<sim::SimSetupWindowHost> windows = std::make_shared<sim::SimSetupWindowHost>();
    std::shared_ptr<sim::SimApplication> application = std::make_shared<sim::SimApplication>();
    std::shared_ptr<SetupWindowController> controller;
    int notifications = 0;

    void SetUp() override
    {
        platform::Platform platform;
        platform.mainQueue = mainQueue;
        platform.clock = clock;
        platform.microphone = microphone;
        platform.accessibility = accessibility;
        platform.setupWindowHost = windows;
        platform.application = application;
        // Set before the controller is built, because a test expects this title in the model
        // before any refresh.
        platform.wording.initialSetupHotkeyTitle = "левый Alt";
        controller = std::make_shared<SetupWindowController>(platform);
        // Registered after construction, so the count covers only what the tests themselves cause.
        controller->model->addObserver([this] { ++notifications; });
    }
};

TEST_F(ControllerFixture, NewModelStartsEmptyWithTheDesktopsFirstHotkeyTitle)
{
    const auto& model = *controller->model;
    EXPECT_FALSE(model.hasKey());
    EXPECT_EQ(model.mic(), platform::MicrophoneAccess::notAsked);
    EXPECT_FALSE(model.ax());
    EXPECT_EQ(model.hotkeyTitle(), "левый Alt");
    EXPECT_EQ(model.tryText() + model.keyDraft() + model.keyMessage(), "");
    // The four callbacks start unset, so code that calls them before an owner has assigned them
    // must check first.
    EXPECT_FALSE(model.onSaveKey || model.onRequestMic || model.onOpenAX || model.onFinish);
    EXPECT_FALSE(model.allDone());
    EXPECT_EQ(controller->window, nullptr);
    EXPECT_TRUE(windows->windows.empty());
}

TEST_F(ControllerFixture, RefreshReadsEveryStatusAndNotifiesForEachField)
{
    microphone->setStatus(platform::MicrophoneAccess::denied);
    accessibility->setTrusted(true);
    controller->refresh();
    EXPECT_EQ(controller->model->mic(), platform::MicrophoneAccess::denied);
    EXPECT_TRUE(controller->model->ax());
    // Without a provider the key status and title stay as they were.
    EXPECT_FALSE(controller->model->hasKey());
    EXPECT_EQ(controller->model->hotkeyTitle(), "левый Alt");
    // One for the microphone and one for the trust status. The key status and title are not
    // assigned without a provider.
    EXPECT_EQ(notifications, 2);

    int providerCalls = 0;
    // The first value of the pair is the key status and the second is the hotkey title.
    controller->statusProvider = [&] {
        ++providerCalls;
        return std::pair<bool, std::string>{true, "Правый Control"};
    };
    notifications = 0;
    controller->refresh();
    EXPECT_EQ(providerCalls, 1);
    EXPECT_TRUE(controller->model->hasKey());
    EXPECT_EQ(controller->model->hotkeyTitle(), "Правый Control");
    // Key status, title, microphone and trust make four, though the last two have not changed
    // since the previous refresh.
    EXPECT_EQ(notifications, 4) << "unchanged values notify too";
}

TEST_F(ControllerFixture, ShowMakesOneCentredWindowAndKeepsItAcrossClosing)
{
    controller->model->setKeyDraft("kv_half-typed");
    controller->show();
    ASSERT_EQ(windows->windows.size(), 1u);
    auto window = windows->last();
    EXPECT_EQ(controller->window, window);
    EXPECT_EQ(window->model, controller->model);
    EXPECT_TRUE(window->visible);
    EXPECT_EQ(application->activations, 1);

    // Shown again while open, and below once more after the user closed it: both paths must reuse
    // the first window. With the first showing that makes three activations and three moves to the
    // front.
    controller->show();
    window->userClose();
    controller->show();
    EXPECT_EQ(windows->windows.size(), 1u);
    EXPECT_EQ(window->centerCount, 1) << "later showings keep where the user moved it";
    EXPECT_EQ(window->frontCount, 3);
    EXPECT_EQ(application->activations, 3);
    // The draft was typed before the first showing, so neither the refreshes nor the close may
    // reset it.
    EXPECT_EQ(controller->model->keyDraft(), "kv_half-typed");
}

TEST_F(ControllerFixture, ShowRefreshesBeforeTheWindowAppears)
{
    accessibility->setTrusted(true);
    bool trustedWhenShown = false;
    // The observer does not read the trust value, which would still be the old one at this point.
    // It records only that a notification arrived while no window existed; the value itself is
    // checked after show returns.
    controller->model->addObserver([&] {
        if (windows->windows.empty())
            trustedWhenShown = true; // a notification came before any window existed
    });
    controller->show();
    EXPECT_TRUE(trustedWhenShown);
    EXPECT_TRUE(controller->model->ax());
}

TEST_F(ControllerFixture, RefreshTimerRunsOnlyWhileTheWindowIsOpen)
{
    int ticks = 0;
    controller->statusProvider = [&] {
        ++ticks;
        return std::pair<bool, std::string>{false, "t"};
    };
    controller->show();
    controller->show();
    EXPECT_EQ(mainQueue->validTimerCount(), 1u) << "a second show replaces the timer";
    // Each show also refreshes at once and so calls the provider. Clearing the count leaves only
    // the calls made by the timer.
    ticks = 0;
    clock->advance(3.0);
    EXPECT_EQ(ticks, 3) << "once a second, not twice";

    windows->last()->userClose();
    // Closing must drop the timer as well as stop it, and the next five seconds bring no further
    // provider calls.
    EXPECT_EQ(controller->timer, nullptr);
    EXPECT_EQ(mainQueue->validTimerCount(), 0u);
    clock->advance(5.0);
    EXPECT_EQ(ticks, 3);

    // Showing the window again must start a new timer, since the old one ended with the close.
    controller->show();
    ticks = 0;
    clock->advance(2.0);
    EXPECT_EQ(ticks, 2);
    EXPECT_EQ(mainQueue->validTimerCount(), 1u);
}

TEST_F(ControllerFixture, TrustGrantedWhileOpenShowsWithinASecond)
{
    controller->show();
    // The start at 0.3 s puts the change between two ticks. The model is still untrusted right
    // after it, and the advance to 1.3 s passes the tick at 1.0 s that picks it up.
    clock->advance(0.3);
    accessibility->setTrusted(true);
    EXPECT_FALSE(controller->model->ax());
    clock->advance(1.0);
    EXPECT_TRUE(controller->model->ax());
}

TEST_F(ControllerFixture, GoneControllerLeavesNoTimerAndACloseDoesNothing)
{
    controller->show();
    // Held here so the window outlives the controller and can still be closed at the end of the
    // test.
    auto window = windows->last();
    std::weak_ptr<SetupWindowController> weak = controller;
    controller.reset();
    EXPECT_TRUE(weak.expired()) << "neither the timer nor the window may keep the controller alive";
    EXPECT_EQ(mainQueue->validTimerCount(), 0u);
    clock->advance(3.0);
    // The close handler must cope with a controller that no longer exists. No expectation follows:
    // returning normally is the result.
    window->userClose();
}

} // namespace
