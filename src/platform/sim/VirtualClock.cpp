/*
 * Keeps simulated time as a number that changes only in `advance`, with scheduled work in a heap.
 * Advancing takes due items one by one, sets the time to each deadline, performs the item and
 * finally settles on the target. The mutex is released while work runs or is dropped, so that work
 * can call back into the clock.
 */
#include "VirtualClock.h"

#include <algorithm>

namespace velmora::sim {

double VirtualClock::now() const
{
    std::lock_guard lock(mutex_);
    return now_;
}

void VirtualClock::schedule(double delaySeconds, std::shared_ptr<platform::WorkItem> item)
{
    std::lock_guard lock(mutex_);
    heap_.push(Entry{now_ + std::max(0.0, delaySeconds), nextSequence_++, std::move(item)});
}

void VirtualClock::advance(double seconds)
{
    double target;
    {
        std::lock_guard lock(mutex_);
        target = now_ + std::max(0.0, seconds);
    }
    for (;;) {
        std::shared_ptr<platform::WorkItem> item;
        {
            std::lock_guard lock(mutex_);
            // The heap is looked at afresh each round: in `advance(5)` from 0, an item at 2 that
            // posts another with delay 1 has it run at 3.
            if (heap_.empty() || heap_.top().deadline > target)
                break;
            Entry entry = heap_.top();
            heap_.pop();
            now_ = std::max(now_, entry.deadline);
            item = std::move(entry.item);
        }
        // Run outside the lock: work may schedule more work.
        item->perform();
    }
    std::lock_guard lock(mutex_);
    now_ = std::max(now_, target);
}

std::size_t VirtualClock::pendingCount() const
{
    std::lock_guard lock(mutex_);
    // A priority queue shows only its top, so counting empties a copy.
    auto copy = heap_;
    std::size_t count = 0;
    while (!copy.empty()) {
        if (!copy.top().item->isCancelled())
            ++count;
        copy.pop();
    }
    return count;
}

void VirtualClock::discardPending()
{
    // Repeats until the heap stays empty, because destroying one batch can post another.
    for (;;) {
        decltype(heap_) dropped;
        {
            std::lock_guard lock(mutex_);
            if (heap_.empty())
                return;
            std::swap(dropped, heap_);
        }
        // Destroyed outside the lock: what the work held may schedule more while it goes.
    }
}

} // namespace velmora::sim
