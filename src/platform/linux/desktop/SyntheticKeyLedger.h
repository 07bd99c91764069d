#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <vector>

namespace velmora::linux_backend {

/// Key events we inject ourselves, so the key monitor can leave them out. Pasting releases a
/// physically held hotkey for the chord and presses it again; without this the monitor would
/// report that as the user letting go of the hotkey and pressing it anew.
///
/// It also keeps the server from holding a key the user has let go of. The chord lifts the keys
/// the user holds and presses them again afterwards; a key the user lets go of in between is
/// pressed again after the user's own release, and nothing would ever release it. The monitor
/// reports the user's own key events here, and such a key is handed to the releaser.
class SyntheticKeyLedger {
public:
    void expect(unsigned xKeycode, bool press);
    /// True (and forgets it) when the event is the oldest one still expected. Events that
    /// have not come within a short while are dropped, so a lost one cannot hide a real key.
    bool consume(unsigned xKeycode, bool press);

    /// The chord has lifted these keys the user held.
    void chordLifted(const std::vector<unsigned>& xKeycodes);
    /// The lifted keys have been pressed again. Returns those the user is already known to have
    /// let go of meanwhile: they must be released again now.
    std::vector<unsigned> chordRestored();
    /// A key event of the user's own (one `consume` did not claim). Our re-presses must be
    /// expected before the lifted keys are reported restored.
    void userKey(unsigned xKeycode, bool press);
    /// Keys pressed again for the user that the user has since let go of; each is given once.
    std::vector<unsigned> takeLetGo();

    /// Who releases a let-go key (the synthesizer that pressed it again), and only if the
    /// server still has it down. Called by `settle` outside the ledger's lock.
    void setReleaser(std::function<void(unsigned xKeycode)> releaser);
    /// Hands every let-go key to the releaser. The monitor calls it once it has read all pending
    /// events, so that a release followed at once by a new press of the same key changes nothing.
    void settle();

private:
    struct Entry {
        unsigned keycode;
        bool press;
        long long atMs;
    };
    std::mutex mutex_;
    std::deque<Entry> expected_;
    std::set<unsigned> lifted_;      // lifted by the chord under way
    std::set<unsigned> letGoLifted_; // ... and let go of by the user meanwhile
    std::set<unsigned> restored_;    // pressed again, the user's release not yet seen
    std::set<unsigned> letGo_;       // pressed again after the user let go: to be released
    std::function<void(unsigned)> releaser_;
};

} // namespace velmora::linux_backend
