#pragma once

#include "platform/KeyMonitor.h"

#include <linux/input.h>

#include <cstdint>
#include <optional>

namespace velmora::linux_backend {

/// Turns the key events of input devices into the core's vocabulary: modifier keys into
/// flags-changed events carrying the whole modifier word (with the right-hand device bits),
/// every other key's press and kernel auto-repeat into a key-down of the key at that position.
/// Releases of ordinary keys report nothing. One translator for all keyboards, so that a
/// modifier held on one keyboard counts with a key on another.
class EvdevKeyTranslator {
public:
    std::optional<platform::KeyEvent> translate(const input_event& event);
    /// The devices lost events (SYN_DROPPED) or one went away: forget what is held; the next
    /// press starts clean.
    void reset();
    std::uint64_t flags() const { return flags_; }

private:
    std::uint64_t flags_ = 0;
    std::uint32_t held_ = 0; ///< one bit per modifier key currently down
};

} // namespace velmora::linux_backend
