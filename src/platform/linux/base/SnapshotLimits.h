#pragma once

#include <chrono>
#include <cstddef>

namespace velmora::linux_backend {

/// How long and how much a snapshot of another application's clipboard may take. The paste waits
/// for it (and, where it is read on the main thread, so does everything else), so an owner that
/// has gone quiet is given up on quickly, while one that keeps sending (a large image in pieces)
/// may go on up to the caps.
struct SnapshotLimits {
    /// Neither an answer nor a byte for this long: the owner is not answering.
    std::chrono::milliseconds idle{300};
    /// The whole snapshot, every type together.
    std::chrono::milliseconds total{3000};
    /// Bytes of every type together; a type that would go past this is left out.
    std::size_t maxBytes = std::size_t(128) << 20;
};

} // namespace velmora::linux_backend
