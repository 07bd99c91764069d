#pragma once

#include "PulseSourceWatch.h"
#include "platform/PlatformError.h"

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

struct pa_context;
struct pa_threaded_mainloop;
struct pa_time_event;

namespace velmora::linux_backend {

/// The process's one connection to the sound server (PulseAudio, or PipeWire's PulseAudio
/// layer): a threaded main loop and a context kept connected for the life of the process, so
/// that starting a recording only has to open a stream and the first words are not lost to a
/// handshake. When the server goes away (killed, restarted, suspend) the connection is made
/// again on its own, retrying on a timer that backs off to kReconnectMaxSeconds, so a press
/// after the server is back finds it ready; a press while it is away tries at once. Nothing
/// here waits for the server: callers learn of the state through the state handler.
/// Callbacks of libpulse run on the loop's thread with the loop locked.
class PulseConnection {
public:
    static std::shared_ptr<PulseConnection> shared();
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    /// Holds the loop's lock for a scope. Does nothing on the loop's own thread, which runs
    /// every libpulse callback with the lock already held.
    class Lock {
    public:
        explicit Lock(PulseConnection& connection);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* mainloop_;
        bool locked_;
    };

    /// Begins connecting without waiting, unless connected or connecting already (lock held).
    void connect();
    /// Why there is no context that is ready or on its way (lock held), in Russian with the
    /// server's own detail; nothing while it is ready or connecting.
    std::optional<platform::PlatformError> failure() const;
    pa_context* context() const { return context_; }
    pa_threaded_mainloop* mainloop() const { return mainloop_; }

    /// Wakes every thread waiting on the loop; callbacks call it after each change of state.
    void signal();

    /// Whether the context is ready now (lock held); never waits.
    bool ready() const;
    /// The server's input sources as last seen (lock held).
    const PulseSourceWatch& sources() const { return watch_; }
    /// `handler` is called on the loop thread whenever the list of sources may have changed,
    /// until `owner` sets another one or clears its own (lock held for both).
    void setSourcesChangedHandler(const void* owner, std::function<void()> handler);
    void clearSourcesChangedHandler(const void* owner);
    /// `handler` is called on the loop thread whenever the context becomes ready or fails,
    /// until `owner` clears it (lock held for both). One handler per owner.
    void setStateHandler(const void* owner, std::function<void()> handler);
    void clearStateHandler(const void* owner);

    static constexpr double kReconnectFirstSeconds = 0.05;
    static constexpr double kReconnectMaxSeconds = 0.5;

private:
    PulseConnection();
    void dropContext();
    void onStateChange();
    void scheduleReconnect();

    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_time_event* reconnectTimer_ = nullptr;
    double reconnectDelay_ = kReconnectFirstSeconds;
    PulseSourceWatch watch_;
    std::function<void()> sourcesChanged_;
    const void* sourcesChangedOwner_ = nullptr;
    std::vector<std::pair<const void*, std::function<void()>>> stateHandlers_;
};

} // namespace velmora::linux_backend
