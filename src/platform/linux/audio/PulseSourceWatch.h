#pragma once

#include "platform/AudioInput.h"

#include <functional>
#include <vector>

struct pa_context;
struct pa_operation;

namespace velmora::linux_backend {

/// The input sources a user can choose, kept current from the server's change events, so that
/// the menu can list them without asking the server and waiting. Monitors of outputs are left
/// out: they record what the computer plays, not a microphone. Runs on the connection's loop
/// thread with the loop locked; readers take the loop's lock.
class PulseSourceWatch {
public:
    ~PulseSourceWatch();

    /// Starts listening on a context that has just become ready, and lists its sources.
    void attach(pa_context* context);
    /// The context is gone: the list empties.
    void detach();
    const std::vector<platform::AudioSource>& sources() const { return sources_; }

    /// Called on the loop thread after each change of the list (and on attach and detach).
    std::function<void()> onChange;

private:
    void refresh();
    void cancelListing();

    pa_context* context_ = nullptr;
    pa_operation* listing_ = nullptr;
    bool relist_ = false; // a change arrived while a listing was under way
    std::vector<platform::AudioSource> sources_;
    std::vector<platform::AudioSource> incoming_;
};

} // namespace velmora::linux_backend
