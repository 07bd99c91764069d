#pragma once

#include "platform/linux/x11/X11Connection.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velmora::linux_backend {

/// Reads the X CLIPBOARD of another application on a private connection with a deadline.
/// Qt's own clipboard reads wait several seconds per format for an owner that does not answer
/// or converts slowly; here the whole read shares one deadline, so the main thread never waits
/// on another application for longer than that.
class ClipboardOwnerProbe {
public:
    ClipboardOwnerProbe();
    ~ClipboardOwnerProbe();
    ClipboardOwnerProbe(const ClipboardOwnerProbe&) = delete;
    ClipboardOwnerProbe& operator=(const ClipboardOwnerProbe&) = delete;

    enum class Outcome { noOwner, answered, silent };
    struct Answer {
        Outcome outcome = Outcome::noOwner;
        std::vector<std::string> targets;
    };

    Answer targets(int timeoutMs);

    /// Targets and the bytes of each target asked for, in that order.
    struct Snapshot {
        Outcome outcome = Outcome::noOwner;
        std::vector<std::pair<std::string, std::string>> data;
    };
    /// Asks for the targets, then for the bytes of those `wanted` picks from them (in the order
    /// it gives), all within `timeoutMs`. Targets whose turn comes after the deadline, or that
    /// the owner refuses, are left out.
    Snapshot read(int timeoutMs,
                  const std::function<std::vector<std::string>(const std::vector<std::string>&)>& wanted);

private:
    using Deadline = std::chrono::steady_clock::time_point;
    /// Waits for our SelectionNotify for `target` until `deadline`; its property, None when
    /// refused, or nullopt when the deadline passed.
    std::optional<unsigned long> convert(unsigned long target, Deadline deadline);
    /// Reads (and deletes) the property a conversion was stored in, following the incremental
    /// protocol for large data; nullopt when it does not finish by `deadline`.
    std::optional<std::string> take(unsigned long property, Deadline deadline);
    bool waitFor(Deadline deadline, const std::function<bool(const void* event)>& match, void* eventOut);

    X11Connection connection_;
    unsigned long window_ = 0;
};

} // namespace velmora::linux_backend
