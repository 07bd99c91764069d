#pragma once

#include "platform/AudioInput.h"

#include <pulse/channelmap.h>
#include <pulse/sample.h>

#include <functional>
#include <string>
#include <vector>

struct pa_context;
struct pa_operation;

namespace velmora::linux_backend {

/// The input sources a user can choose, their native formats and the server's default source,
/// kept current from the server's change events, so that the menu and a press can use them
/// without asking the server and waiting. Monitors of outputs are left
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

    /// A source's native sample spec and channel map.
    struct Native {
        pa_sample_spec spec{};
        pa_channel_map map{};
    };
    /// `name`'s native format if it is listed; "" asks for the default source's.
    const Native* native(const std::string& name) const;
    /// The server's default source as it last announced it ("" before it has).
    const std::string& defaultSource() const { return defaultSource_; }
    /// Whether the sources have been listed at least once since the context became ready.
    bool listed() const { return listed_; }

    /// Called on the loop thread after each change of the list (and on attach and detach).
    std::function<void()> onChange;

private:
    void refresh();
    void refreshDefault();
    void cancelListing();

    pa_context* context_ = nullptr;
    pa_operation* listing_ = nullptr;
    bool relist_ = false; // a change arrived while a listing was under way
    pa_operation* serverInfo_ = nullptr;
    bool listed_ = false;
    std::vector<platform::AudioSource> sources_;
    std::vector<platform::AudioSource> incoming_;
    std::vector<std::pair<std::string, Native>> natives_; // every source, monitors included
    std::vector<std::pair<std::string, Native>> incomingNatives_;
    std::string defaultSource_;
};

} // namespace velmora::linux_backend
