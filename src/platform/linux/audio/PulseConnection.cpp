#include "PulseConnection.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

#include <mutex>
#include <string>

namespace velmora::linux_backend {

namespace {

bool isFinal(pa_context_state_t state)
{
    return state == PA_CONTEXT_READY || state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED;
}

} // namespace

std::shared_ptr<PulseConnection> PulseConnection::shared()
{
    static std::mutex mutex;
    static std::shared_ptr<PulseConnection> connection;
    std::lock_guard guard(mutex);
    if (!connection)
        connection.reset(new PulseConnection());
    return connection;
}

PulseConnection::PulseConnection()
{
    mainloop_ = pa_threaded_mainloop_new();
    if (mainloop_) {
        pa_threaded_mainloop_set_name(mainloop_, "velmora-audio");
        pa_threaded_mainloop_start(mainloop_);
    }
}

PulseConnection::~PulseConnection()
{
    if (!mainloop_)
        return;
    {
        Lock lock(*this);
        dropContext();
    }
    pa_threaded_mainloop_stop(mainloop_);
    pa_threaded_mainloop_free(mainloop_);
}

PulseConnection::Lock::Lock(PulseConnection& connection)
    : mainloop_(connection.mainloop_), locked_(mainloop_ && !pa_threaded_mainloop_in_thread(mainloop_))
{
    if (locked_)
        pa_threaded_mainloop_lock(mainloop_);
}

PulseConnection::Lock::~Lock()
{
    if (locked_)
        pa_threaded_mainloop_unlock(mainloop_);
}

void PulseConnection::signal()
{
    pa_threaded_mainloop_signal(mainloop_, 0);
}

void PulseConnection::dropContext()
{
    if (!context_)
        return;
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
}

void PulseConnection::connect()
{
    if (!mainloop_)
        return;
    if (context_) {
        const auto state = pa_context_get_state(context_);
        if (state != PA_CONTEXT_FAILED && state != PA_CONTEXT_TERMINATED)
            return;
        dropContext();
    }
    context_ = pa_context_new(pa_threaded_mainloop_get_api(mainloop_), "Velmora");
    if (!context_)
        return;
    pa_context_set_state_callback(
        context_, [](pa_context*, void* self) { static_cast<PulseConnection*>(self)->signal(); }, this);
    // No autospawn: recording must never start a sound server of its own behind the user's back.
    pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
}

std::optional<platform::PlatformError> PulseConnection::ensureReady()
{
    if (!mainloop_)
        return platform::PlatformError{"PulseAudio", PA_ERR_INTERNAL,
                                       "Звуковой сервер PulseAudio недоступен: не удалось запустить поток "
                                       "обработки звука"};
    connect();
    if (!context_)
        return platform::PlatformError{
            "PulseAudio", PA_ERR_INTERNAL,
            "Звуковой сервер PulseAudio недоступен: не удалось создать соединение"};
    const bool answered =
        waitFor([this] { return isFinal(pa_context_get_state(context_)); }, kTimeoutSeconds);
    if (pa_context_get_state(context_) == PA_CONTEXT_READY)
        return std::nullopt;
    const int code = answered ? pa_context_errno(context_) : PA_ERR_TIMEOUT;
    // The next attempt starts afresh: a server that comes up later is found then.
    dropContext();
    return platform::PlatformError{
        "PulseAudio", code, std::string("Звуковой сервер PulseAudio недоступен: ") + pa_strerror(code)};
}

bool PulseConnection::waitFor(const std::function<bool()>& done, double seconds)
{
    // The loop's own thread cannot wait for itself.
    if (done() || pa_threaded_mainloop_in_thread(mainloop_))
        return done();
    struct Timer {
        PulseConnection* self;
        bool fired = false;
    } timer{this};
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(mainloop_);
    timeval when{};
    pa_timeval_add(pa_gettimeofday(&when), static_cast<pa_usec_t>(seconds * PA_USEC_PER_SEC));
    pa_time_event* event = api->time_new(
        api, &when,
        [](pa_mainloop_api*, pa_time_event*, const timeval*, void* data) {
            auto* t = static_cast<Timer*>(data);
            t->fired = true;
            t->self->signal();
        },
        &timer);
    while (!done() && !timer.fired)
        pa_threaded_mainloop_wait(mainloop_);
    api->time_free(event);
    return done();
}

} // namespace velmora::linux_backend
