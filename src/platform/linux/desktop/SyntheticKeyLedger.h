#pragma once

#include <deque>
#include <mutex>

namespace velmora::linux_backend {

/// Key events we inject ourselves, so the key monitor can leave them out. Pasting releases a
/// physically held hotkey for the chord and presses it again; without this the monitor would
/// report that as the user letting go of the hotkey and pressing it anew.
class SyntheticKeyLedger {
public:
    void expect(unsigned xKeycode, bool press);
    /// True (and forgets it) when the event is the oldest one still expected. Events that
    /// have not come within a short while are dropped, so a lost one cannot hide a real key.
    bool consume(unsigned xKeycode, bool press);

private:
    struct Entry {
        unsigned keycode;
        bool press;
        long long atMs;
    };
    std::mutex mutex_;
    std::deque<Entry> expected_;
};

} // namespace velmora::linux_backend
