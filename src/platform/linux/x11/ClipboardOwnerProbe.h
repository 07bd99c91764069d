#pragma once

#include "platform/linux/x11/X11Connection.h"

#include <optional>
#include <string>
#include <vector>

namespace velmora::linux_backend {

/// Asks the owner of the X CLIPBOARD for its targets on a private connection with a deadline.
/// Qt's own clipboard reads wait several seconds per format for an owner that never answers;
/// asking first lets us skip such an owner instead of freezing the main thread.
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

private:
    bool waitForSelectionNotify(int timeoutMs, void* eventOut);

    X11Connection connection_;
    unsigned long window_ = 0;
};

} // namespace velmora::linux_backend
