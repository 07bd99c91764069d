#pragma once

#include "platform/Clock.h"
#include "platform/WorkItem.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <queue>
#include <vector>

namespace velmora::sim {

/// The one owner of time in the simulated backend. Every simulated queue schedules its work
/// here; nothing runs until a test calls `advance`, which runs due work in deadline order
/// (ties in posting order), including work that due work posts, on the calling thread.
/// Scheduling is thread-safe so that simulated capture threads may post work.
class VirtualClock : public platform::Clock {
public:
    double now() const override;

    /// Schedules `item` to run `delaySeconds` after now (negative delays count as 0).
    void schedule(double delaySeconds, std::shared_ptr<platform::WorkItem> item);

    /// Moves time forward by `seconds`, running every item that falls due on the way, each at
    /// its own deadline. Afterwards `now()` is the old time plus `seconds`.
    void advance(double seconds);
    /// Runs whatever is due now, without moving time.
    void runDue() { advance(0); }
    /// Number of scheduled items that are neither run nor cancelled.
    std::size_t pendingCount() const;
    /// Drops every scheduled item unrun, as a run loop that ends drops what is still queued.
    /// Work often holds what holds the clock; dropping it is what lets both go.
    void discardPending();

private:
    struct Entry {
        double deadline;
        std::uint64_t sequence;
        std::shared_ptr<platform::WorkItem> item;
    };
    struct Later {
        bool operator()(const Entry& a, const Entry& b) const
        {
            return a.deadline != b.deadline ? a.deadline > b.deadline : a.sequence > b.sequence;
        }
    };

    mutable std::mutex mutex_;
    double now_ = 0;
    std::uint64_t nextSequence_ = 0;
    std::priority_queue<Entry, std::vector<Entry>, Later> heap_;
};

} // namespace velmora::sim
