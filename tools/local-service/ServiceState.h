#pragma once

#include "ServiceRecords.h"
#include "ServiceScript.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

namespace velmora::localservice {

/// What the service thread and its controller share: the script, the records and the
/// console. Guarded by one lock; every change to the records wakes waiters.
struct ServiceState {
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    ServiceScript script;
    ServiceRecords records;
    std::uint64_t nextStreamId = 1;
    std::function<void(const std::string&)> log; // set before the service starts

    ServiceScript currentScript() const
    {
        std::lock_guard lock(mutex);
        return script;
    }

    template <typename Change> void record(Change&& change)
    {
        {
            std::lock_guard lock(mutex);
            change(records);
        }
        changed.notify_all();
    }

    void say(const std::string& line) const
    {
        if (log)
            log(line);
    }
};

} // namespace velmora::localservice
