/*
 * Exercises the Linux main queue and the thread-backed serial queue through their real event loop
 * and threads. The main-queue tests post work first and then run the loop with spinUntil, since
 * nothing posted there can run while the test itself holds the main thread. The serial-queue tests
 * instead block on a promise that the queue's own thread fulfils.
 */
#include "LoopbackSupport.h"

#include "platform/linux/base/QtMainQueue.h"
#include "platform/linux/base/ThreadSerialQueueFactory.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

using namespace velmora;

TEST(QtMainQueue, RunsOnTheMainThreadInDeadlineOrderWithTiesInPostingOrder)
{
    loopback::app();
    linux_backend::QtMainQueue queue;
    const auto mainThread = std::this_thread::get_id();
    std::vector<std::string> order;
    bool offMain = false;
    // Makes a work item that records its label and whether it ran off the main thread. The label
    // is copied into the item, because `what` is gone by the time it runs.
    auto note = [&](std::string what) {
        return [&, what] {
            offMain |= std::this_thread::get_id() != mainThread;
            order.push_back(what);
        };
    };
    // Posted first but due last, so plain posting order would fail the comparison below.
    queue.postDelayed(0.05, note("later"));
    auto cancelled = queue.postDelayed(0.01, note("cancelled"));
    queue.post(note("first"));
    queue.postDelayed(0, note("second"));
    // The join fixes this item's place after "second" in posting order.
    std::thread([&] { queue.post(note("third, from another thread")); }).join();
    // The event loop has not run since the posting, so the item is still pending here even if its
    // 10 ms have passed.
    cancelled->cancel();
    // "cancelled" was due before "later", so it would show up before it.
    ASSERT_TRUE(loopback::spinUntil([&] { return order.size() == 4; }));
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "third, from another thread", "later"}));
    EXPECT_FALSE(offMain);
}

TEST(QtMainQueue, RepeatingTimerTicksUntilInvalidatedFromItsOwnTick)
{
    loopback::app();
    linux_backend::QtMainQueue queue;
    int ticks = 0;
    // Declared ahead of the callback, which captures it by reference and uses it only once the
    // assignment is done and the loop runs.
    std::shared_ptr<platform::RepeatingTimer> timer;
    timer = queue.scheduleRepeating(0.01, [&] {
        if (++ticks == 3)
            timer->invalidate();
    });
    // Once invalid, the underlying timer is gone and cannot tick again.
    ASSERT_TRUE(loopback::spinUntil([&] { return !timer->isValid(); }));
    EXPECT_EQ(ticks, 3);
}

TEST(ThreadSerialQueue, RunsOneAtATimeInOrderOffTheCallingThread)
{
    linux_backend::ThreadSerialQueueFactory factory;
    auto queue = factory.makeSerialQueue("app.velmora.ws");
    std::mutex mutex;
    std::vector<int> order;
    std::atomic<int> running{0};
    bool overlapped = false;
    bool onCaller = false;
    const auto caller = std::this_thread::get_id();
    std::promise<void> done;
    queue->postDelayed(0.02, [&] { done.set_value(); });
    for (int i = 0; i < 200; ++i)
        queue->post([&, i] {
            // fetch_add returns the count before the addition: 0 when no other item is between its
            // add and its subtract, and 1 or more when two overlap.
            overlapped |= running.fetch_add(1) != 0;
            onCaller |= std::this_thread::get_id() == caller;
            std::lock_guard lock(mutex);
            order.push_back(i);
            running.fetch_sub(1);
        });
    ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    std::lock_guard lock(mutex);
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    EXPECT_FALSE(overlapped);
    EXPECT_FALSE(onCaller);
}

TEST(ThreadSerialQueue, LastReferenceDroppedFromItsOwnWorkNeitherHangsNorRunsWhatIsLeft)
{
    linux_backend::ThreadSerialQueueFactory factory;
    auto holder = std::make_shared<std::shared_ptr<platform::SerialQueue>>(factory.makeSerialQueue("self"));
    std::promise<void> released;
    std::atomic<bool> leftoverRan{false};
    // Once the test's own reference is reset, the pending item holds the only one, so the weak
    // pointer expires exactly when that item is destroyed.
    auto sentinel = std::make_shared<int>(0);
    std::weak_ptr<int> leftoverAlive = sentinel;
    // A second reference to post through; the one in `holder` is dropped by the work item.
    auto queue = *holder;
    // Due in half a second, so it should still be waiting when the queue loses its references.
    queue->postDelayed(0.5, [&leftoverRan, sentinel] { leftoverRan = true; });
    sentinel.reset();
    queue->post([holder, &released] {
        holder->reset(); // the queue's last reference goes while its own work runs
        released.set_value();
    });
    queue.reset();
    ASSERT_EQ(released.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // The queue drops what is left when its thread ends; a dropped item can never run.
    ASSERT_TRUE(loopback::spinUntil([&] { return leftoverAlive.expired(); }));
    EXPECT_FALSE(leftoverRan);
}
