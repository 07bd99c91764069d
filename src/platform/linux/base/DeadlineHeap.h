#pragma once

#include "platform/WorkItem.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace velmora::linux_backend {

/// Work items ordered by deadline on the monotonic clock, equal deadlines in the order they
/// were pushed. Not synchronised: its owner locks around it.
class DeadlineHeap {
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;

    void push(double delaySeconds, std::shared_ptr<platform::WorkItem> item);
    /// The first item whose deadline is at or before `now`, taken out; null when none is due.
    std::shared_ptr<platform::WorkItem> popDue(TimePoint now);
    std::optional<TimePoint> earliest() const;
    bool empty() const { return entries_.empty(); }
    /// Everything still queued, taken out (to be dropped outside the owner's lock).
    std::vector<std::shared_ptr<platform::WorkItem>> takeAll();

private:
    struct Entry {
        TimePoint deadline;
        std::uint64_t sequence;
        std::shared_ptr<platform::WorkItem> item;
    };
    static bool later(const Entry& a, const Entry& b)
    {
        return a.deadline != b.deadline ? a.deadline > b.deadline : a.sequence > b.sequence;
    }

    std::vector<Entry> entries_;
    std::uint64_t nextSequence_ = 0;
};

} // namespace velmora::linux_backend
