/*
 * Keeps timed work in a binary heap built with the standard heap algorithms. `later` reverses
 * their usual order, so the front entry is the one with the earliest deadline, and `push` and
 * `popDue` both restore that order.
 */
#include "DeadlineHeap.h"

#include <algorithm>

namespace velmora::linux_backend {

void DeadlineHeap::push(double delaySeconds, std::shared_ptr<platform::WorkItem> item)
{
    // A negative delay counts as zero.
    const auto delay = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(std::max(0.0, delaySeconds)));
    entries_.push_back(Entry{Clock::now() + delay, nextSequence_++, std::move(item)});
    std::push_heap(entries_.begin(), entries_.end(), later);
}

std::shared_ptr<platform::WorkItem> DeadlineHeap::popDue(TimePoint now)
{
    if (entries_.empty() || entries_.front().deadline > now)
        return nullptr;
    // Moves the front entry to the back, where it can be removed cheaply.
    std::pop_heap(entries_.begin(), entries_.end(), later);
    auto item = std::move(entries_.back().item);
    entries_.pop_back();
    return item;
}

std::optional<DeadlineHeap::TimePoint> DeadlineHeap::earliest() const
{
    if (entries_.empty())
        return std::nullopt;
    return entries_.front().deadline;
}

std::vector<std::shared_ptr<platform::WorkItem>> DeadlineHeap::takeAll()
{
    std::vector<std::shared_ptr<platform::WorkItem>> items;
    items.reserve(entries_.size());
    // Items come out in heap order, not by deadline.
    for (auto& entry : entries_)
        items.push_back(std::move(entry.item));
    entries_.clear();
    return items;
}

} // namespace velmora::linux_backend
