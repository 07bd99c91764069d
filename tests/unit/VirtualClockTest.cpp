/*
 * Checks simulated time: work posted to the main queue or a serial queue waits on one shared clock
 * and runs when a test advances it, so no test sleeps. The fixture's callbacks log their name with
 * the virtual millisecond at which they ran, so a single comparison covers both order and timing.
 * The last two tests build their own clock or platform in an inner scope and look through weak
 * pointers afterwards, to show that timers and queued work do not outlive it.
 */
#include "platform/sim/VirtualClock.h"
#include "platform/sim/SimMainQueue.h"
#include "platform/sim/SimPlatform.h"
#include "platform/sim/SimSerialQueueFactory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace velmora;

namespace {

struct ClockFixture : ::testing::Test {
    // Must stay above the queues: members are initialised in declaration order, and both queues
    // are built from it.
    std::shared_ptr<sim::VirtualClock> clock = std::make_shared<sim::VirtualClock>();
    sim::SimMainQueue main{clock};
    sim::SimSerialQueueFactory serial{clock};
    std::vector<std::string> log;

    // The time is read when the callback runs, not when it is made. It captures the fixture by
    // pointer, so it must not run after the fixture is gone.
    std::function<void()> note(std::string what)
    {
        return [this, what] { log.push_back(what + "@" + std::to_string(int(clock->now() * 1000))); };
    }
};

TEST_F(ClockFixture, RunsDueWorkInDeadlineOrderWithTiesInPostingOrder)
{
    main.postDelayed(0.2, note("b"));
    main.postDelayed(0.1, note("a"));
    main.postDelayed(0.2, note("c"));
    main.post(note("now"));
    clock->advance(0.15);
    EXPECT_EQ(log, (std::vector<std::string>{"now@0", "a@100"}));
    clock->advance(1);
    EXPECT_EQ(log, (std::vector<std::string>{"now@0", "a@100", "b@200", "c@200"}));
    // The clock ends at 0.15 + 1, not at the last deadline it met (0.2).
    EXPECT_DOUBLE_EQ(clock->now(), 1.15);
}

TEST_F(ClockFixture, RunsWorkThatDueWorkPostsWithinTheSameAdvance)
{
    main.postDelayed(0.1, [&] {
        note("outer")();
        // Counts from the outer item's own time, 0.1 + 0.1 = 0.2, not from the end of the advance
        // at 0.5. The late one falls due at 5.1 and stays pending.
        main.postDelayed(0.1, note("inner"));
        main.postDelayed(5, note("late"));
    });
    clock->advance(0.5);
    EXPECT_EQ(log, (std::vector<std::string>{"outer@100", "inner@200"}));
    EXPECT_EQ(clock->pendingCount(), 1u);
}

TEST_F(ClockFixture, CancelledItemsNeverRun)
{
    auto item = main.postDelayed(0.6, note("restore"));
    clock->advance(0.5);
    item->cancel();
    clock->advance(1);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(clock->pendingCount(), 0u);
}

TEST_F(ClockFixture, RepeatingTimerTicksUntilInvalidated)
{
    auto timer = main.scheduleRepeating(1.0, note("tick"));
    clock->advance(2.5);
    EXPECT_EQ(log, (std::vector<std::string>{"tick@1000", "tick@2000"}));
    EXPECT_EQ(main.validTimerCount(), 1u);
    timer->invalidate();
    clock->advance(5);
    EXPECT_EQ(log.size(), 2u);
    EXPECT_EQ(main.validTimerCount(), 0u);
}

TEST_F(ClockFixture, TimerInvalidatedFromItsOwnTickStops)
{
    // Declared before the callback, which captures it by reference and needs the handle assigned
    // only afterwards.
    std::shared_ptr<platform::RepeatingTimer> timer;
    int ticks = 0;
    timer = main.scheduleRepeating(0.5, [&] {
        if (++ticks == 2)
            timer->invalidate();
    });
    clock->advance(10);
    EXPECT_EQ(ticks, 2);
}

TEST_F(ClockFixture, SerialQueuesShareTheClockAndDropWorkOfADeadQueue)
{
    auto queue = serial.makeSerialQueue("velmora.ws");
    queue->postDelayed(0.05, note("poll"));
    main.postDelayed(0.05, note("main"));
    auto doomed = serial.makeSerialQueue("other");
    doomed->postDelayed(0.01, note("dropped"));
    // The queue dies before its item's deadline at 0.01, yet its label stays listed.
    doomed.reset();
    clock->advance(0.1);
    EXPECT_EQ(log, (std::vector<std::string>{"poll@50", "main@50"}));
    EXPECT_EQ(serial.labels(), (std::vector<std::string>{"velmora.ws", "other"}));
}

// A test that ends with timers still running must free everything, or the leak checker
// reports every such test and a real leak drowns among them.
TEST(VirtualClock, RunningTimersDoNotKeepTheClockAlive)
{
    std::weak_ptr<sim::VirtualClock> weakClock;
    std::weak_ptr<platform::RepeatingTimer> weakTimer;
    {
        auto clock = std::make_shared<sim::VirtualClock>();
        sim::SimMainQueue main{clock};
        weakClock = clock;
        weakTimer = main.scheduleRepeating(0.5, [] {});
        auto kept = main.scheduleRepeating(1.0, [] {}); // a handle still held at the end
        // Lets both timers repeat before the scope ends, four ticks and two, so more than freshly
        // scheduled timers is covered.
        clock->advance(2);
        EXPECT_TRUE(kept->isValid());
    }
    EXPECT_TRUE(weakClock.expired());
    EXPECT_TRUE(weakTimer.expired());
}

// Work still queued when a test ends often holds what holds the clock (a session cancelled in
// the controller's destructor holds its queues); the platform going away drops it.
TEST(VirtualClock, WorkStillQueuedWhenThePlatformGoesIsDropped)
{
    std::weak_ptr<sim::VirtualClock> weakClock;
    std::weak_ptr<sim::SimMainQueue> weakQueue;
    {
        sim::SimPlatform sim;
        weakClock = sim.clock;
        weakQueue = sim.mainQueue;
        // The queued closures own the main queue, so the work must be dropped for the queue to be
        // freed. Nothing advances the clock here, so neither item runs.
        auto holder = std::make_shared<std::shared_ptr<sim::SimMainQueue>>(sim.mainQueue);
        sim.mainQueue->postDelayed(5, [holder] {});
        sim.serialQueues->makeSerialQueue("velmora.ws")->post([holder] {});
    }
    EXPECT_TRUE(weakClock.expired());
    EXPECT_TRUE(weakQueue.expired());
}

} // namespace
