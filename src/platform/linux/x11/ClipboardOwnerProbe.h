#pragma once

#include "platform/linux/base/SnapshotLimits.h"
#include "platform/linux/x11/X11Connection.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velmora::linux_backend {

/// Reads an X selection (CLIPBOARD unless told otherwise) of another application on a private connection
/// within limits. Qt's own clipboard reads wait several seconds per format for an owner that does not answer
/// or converts slowly; here an owner that goes quiet is given up on after the idle limit, and the whole read
/// keeps to one time cap, so the main thread never waits on another application for longer than that.
class ClipboardOwnerProbe {
public:
    explicit ClipboardOwnerProbe(std::string selection = "CLIPBOARD");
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
        /// False when something asked for is missing: the owner went quiet, the time cap passed, or
        /// a target would have gone past the size cap.
        bool whole = true;
    };
    /// Asks for the targets, then for the bytes of those `wanted` picks from them (in the order
    /// it gives), within `limits`. Targets the owner refuses are left out. A target too large for
    /// what is left of the size cap is left out and the next one tried; once the owner goes quiet
    /// or the time cap passes, the rest is left out.
    Snapshot read(const SnapshotLimits& limits,
                  const std::function<std::vector<std::string>(const std::vector<std::string>&)>& wanted);

private:
    using Clock = std::chrono::steady_clock;
    /// What is left of one read's limits.
    struct Budget {
        SnapshotLimits limits;
        Clock::time_point end;
        std::size_t bytesLeft = 0;
        /// The owner's next answer or piece is due by then.
        Clock::time_point next() const { return std::min(Clock::now() + limits.idle, end); }
    };
    enum class Taken { whole, stopped, tooBig };

    /// Waits for our SelectionNotify for `target`; its property, None when refused, or nullopt
    /// when it did not come in time.
    std::optional<unsigned long> convert(unsigned long target, const Budget& budget);
    /// Reads (and deletes) the property a conversion was stored in into `bytes`, following the
    /// incremental protocol for large data.
    Taken take(unsigned long property, const Budget& budget, std::string& bytes);
    /// Appends the whole current value of `property` to `bytes` and deletes it; how many bytes it had.
    std::size_t readProperty(unsigned long property, unsigned long* typeOut, std::string& bytes);
    bool waitFor(Clock::time_point deadline, const std::function<bool(const void* event)>& match,
                 void* eventOut);
    /// A fresh window for the next read: an owner still sending to the old one (a transfer we gave
    /// up on, a late answer) finds it gone instead of writing into our next transfer.
    void renewWindow();

    X11Connection connection_;
    unsigned long window_ = 0;
    std::string selection_;
};

} // namespace velmora::linux_backend
