#include "platform/linux/desktop/SyntheticKeyLedger.h"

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

} // namespace velmora::linux_backend
