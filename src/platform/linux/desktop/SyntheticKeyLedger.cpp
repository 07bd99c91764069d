#include "platform/linux/desktop/SyntheticKeyLedger.h"

#include <algorithm>
#include <chrono>

namespace velmora::linux_backend {

namespace {

constexpr long long kForgetAfterMs = 1000;

long long nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

void SyntheticKeyLedger::expect(unsigned xKeycode, bool press)
{
    std::lock_guard lock(mutex_);
    expected_.push_back({xKeycode, press, nowMs()});
}

bool SyntheticKeyLedger::consume(unsigned xKeycode, bool press)
{
    std::lock_guard lock(mutex_);
    const long long now = nowMs();
    while (!expected_.empty() && now - expected_.front().atMs > kForgetAfterMs)
        expected_.pop_front();
    for (auto it = expected_.begin(); it != expected_.end(); ++it) {
        if (it->keycode == xKeycode && it->press == press) {
            expected_.erase(it);
            return true;
        }
    }
    return false;
}

void SyntheticKeyLedger::chordLifted(const std::vector<unsigned>& xKeycodes)
{
    std::lock_guard lock(mutex_);
    lifted_ = std::set<unsigned>(xKeycodes.begin(), xKeycodes.end());
    letGoLifted_.clear();
    for (unsigned code : xKeycodes)
        restored_.erase(code);
}

std::vector<unsigned> SyntheticKeyLedger::chordRestored()
{
    std::lock_guard lock(mutex_);
    std::vector<unsigned> letGo;
    for (unsigned code : lifted_) {
        if (letGoLifted_.count(code))
            letGo.push_back(code);
        else
            restored_.insert(code);
    }
    lifted_.clear();
    letGoLifted_.clear();
    return letGo;
}

void SyntheticKeyLedger::userKey(unsigned xKeycode, bool press)
{
    std::lock_guard lock(mutex_);
    if (press) {
        // Held by the user again: their own release will come and reach the server.
        letGoLifted_.erase(xKeycode);
        letGo_.erase(xKeycode);
        restored_.erase(xKeycode);
    } else if (lifted_.count(xKeycode)) {
        letGoLifted_.insert(xKeycode);
    } else if (restored_.erase(xKeycode)) {
        // Events come in the server's order: a release read while our re-press is still expected
        // reached the server first, and the re-press left the key down. After it, the user's
        // release brought the key up in the server and nothing is to be done.
        const bool repressPending = std::any_of(expected_.begin(), expected_.end(), [&](const Entry& entry) {
            return entry.keycode == xKeycode && entry.press;
        });
        if (repressPending)
            letGo_.insert(xKeycode);
    }
}

std::vector<unsigned> SyntheticKeyLedger::takeLetGo()
{
    std::lock_guard lock(mutex_);
    std::vector<unsigned> letGo(letGo_.begin(), letGo_.end());
    letGo_.clear();
    return letGo;
}

void SyntheticKeyLedger::setReleaser(std::function<void(unsigned xKeycode)> releaser)
{
    std::lock_guard lock(mutex_);
    releaser_ = std::move(releaser);
}

void SyntheticKeyLedger::settle()
{
    std::function<void(unsigned)> releaser;
    {
        std::lock_guard lock(mutex_);
        releaser = releaser_;
    }
    const std::vector<unsigned> letGo = takeLetGo();
    if (!releaser)
        return;
    // The releaser posts key events and so calls `expect`: never under the lock.
    for (unsigned code : letGo)
        releaser(code);
}

} // namespace velmora::linux_backend
