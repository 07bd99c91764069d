/*
 * Keeps a short newest-first queue whose ids, handed out by keep, let a caller find or drop one
 * entry after others have come or gone.
 */
#include "app/FailedRecordings.h"

#include <algorithm>

namespace velmora {

std::uint64_t FailedRecordings::keep(FailedRecording recording)
{
    recording.id = nextId_++;
    const std::uint64_t id = recording.id;
    entries_.push_front(std::move(recording));
    // A fourth entry pushes out the oldest, and find then returns null for its id.
    while (entries_.size() > kLimit)
        entries_.pop_back();
    return id;
}

const FailedRecording* FailedRecordings::newest() const
{
    return entries_.empty() ? nullptr : &entries_.front();
}

const FailedRecording* FailedRecordings::find(std::uint64_t id) const
{
    auto it =
        std::find_if(entries_.begin(), entries_.end(), [id](const auto& entry) { return entry.id == id; });
    // The pointer aims into the deque, so a later keep or drop can leave it dangling.
    return it == entries_.end() ? nullptr : &*it;
}

bool FailedRecordings::drop(std::uint64_t id)
{
    auto it =
        std::find_if(entries_.begin(), entries_.end(), [id](const auto& entry) { return entry.id == id; });
    if (it == entries_.end())
        return false;
    entries_.erase(it);
    return true;
}

} // namespace velmora
