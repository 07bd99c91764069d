#pragma once

#include "platform/PlatformError.h"

#include <functional>
#include <memory>
#include <optional>

struct pa_context;
struct pa_threaded_mainloop;

namespace velmora::linux_backend {

/// The process's one connection to the PulseAudio server: a threaded main loop and a context
/// that stays connected for the life of the process, so that starting a recording only has to
/// open a stream and the first words are not lost to a handshake. A lost connection is made
/// again on the next use. Callbacks of libpulse run on the loop's thread with the loop locked.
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

    /// Begins connecting without waiting (lock held).
    void connect();
    /// A ready context, connecting or reconnecting as needed (lock held); the error says, in
    /// Russian with the server's own detail, why there is none.
    std::optional<platform::PlatformError> ensureReady();
    pa_context* context() const { return context_; }
    pa_threaded_mainloop* mainloop() const { return mainloop_; }

    /// Waits, lock held, until `done` holds or `seconds` pass; false on time-out.
    bool waitFor(const std::function<bool()>& done, double seconds);
    /// Wakes every waiter; callbacks call it after each change of state.
    void signal();

    static constexpr double kTimeoutSeconds = 5;

private:
    PulseConnection();
    void dropContext();

    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
};

} // namespace velmora::linux_backend
