/*
 * Keeps a libpulse context connected from a threaded loop and tells registered handlers when it
 * becomes ready or fails. `connect` creates the context and returns; `onStateChange` then attaches
 * the source watch once the context is ready, or detaches it and arms the timer whose tick calls
 * `connect` again. The context, the watch and the handlers are shared between callers and the loop
 * thread, so code outside that thread holds a `Lock` while it touches them.
 */
#include "PulseConnection.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

#include <algorithm>
#include <mutex>
#include <string>

namespace velmora::linux_backend {

namespace {

// The reasons people meet, in their words; the rest as libpulse words them.
std::string reason(int code)
{
    switch (code) {
    case PA_ERR_CONNECTIONREFUSED:
        return "сервер не запущен";
    case PA_ERR_TIMEOUT:
        return "сервер не отвечает";
    case PA_ERR_ACCESS:
        return "нет доступа";
    default:
        return pa_strerror(code);
    }
}

// `why` takes the place of the text for `code` when given; the code itself goes into the error
// either way.
platform::PlatformError unavailable(int code, const std::string& why = {})
{
    return platform::PlatformError{"PulseAudio", code,
                                   "Звуковой сервер недоступен: " + (why.empty() ? reason(code) : why)};
}

} // namespace

std::shared_ptr<PulseConnection> PulseConnection::shared()
{
    static std::mutex mutex;
    static std::shared_ptr<PulseConnection> connection;
    std::lock_guard guard(mutex);
    // The constructor is private, so `make_shared` cannot reach it. The static copy keeps the
    // connection alive after callers drop theirs.
    if (!connection)
        connection.reset(new PulseConnection());
    return connection;
}

PulseConnection::PulseConnection()
{
    watch_.onChange = [this] {
        if (sourcesChanged_)
            sourcesChanged_();
    };
    mainloop_ = pa_threaded_mainloop_new();
    if (!mainloop_)
        return;
    pa_threaded_mainloop_set_name(mainloop_, "velmora-audio");
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(mainloop_);
    // A null time leaves the timer disarmed until `scheduleReconnect` sets it. The loop thread is
    // not running yet, so no lock is needed.
    reconnectTimer_ = api->time_new(
        api, nullptr,
        [](pa_mainloop_api*, pa_time_event*, const timeval*, void* self) {
            static_cast<PulseConnection*>(self)->connect();
        },
        this);
    pa_threaded_mainloop_start(mainloop_);
}

PulseConnection::~PulseConnection()
{
    if (!mainloop_)
        return;
    {
        Lock lock(*this);
        // Cleared first, because `dropContext` detaches the watch, which reports a change and
        // would otherwise call this handler during teardown.
        sourcesChanged_ = nullptr;
        dropContext();
        if (reconnectTimer_)
            pa_threaded_mainloop_get_api(mainloop_)->time_free(reconnectTimer_);
        reconnectTimer_ = nullptr;
    }
    // Stopping waits for the loop thread to end, so the lock must be released by now or the two
    // would deadlock.
    pa_threaded_mainloop_stop(mainloop_);
    pa_threaded_mainloop_free(mainloop_);
}

// libpulse forbids locking from the loop's own thread, so `locked_` records whether the destructor
// has anything to release. Without a loop nothing is locked.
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

bool PulseConnection::ready() const
{
    return context_ && pa_context_get_state(context_) == PA_CONTEXT_READY;
}

void PulseConnection::setSourcesChangedHandler(const void* owner, std::function<void()> handler)
{
    sourcesChangedOwner_ = owner;
    sourcesChanged_ = std::move(handler);
}

void PulseConnection::clearSourcesChangedHandler(const void* owner)
{
    // The connection outlives every input; a handler must not outlive the input that set it.
    if (owner != sourcesChangedOwner_)
        return;
    sourcesChangedOwner_ = nullptr;
    sourcesChanged_ = nullptr;
}

void PulseConnection::setStateHandler(const void* owner, std::function<void()> handler)
{
    clearStateHandler(owner);
    stateHandlers_.emplace_back(owner, std::move(handler));
}

void PulseConnection::clearStateHandler(const void* owner)
{
    std::erase_if(stateHandlers_, [owner](const auto& entry) { return entry.first == owner; });
}

void PulseConnection::onStateChange()
{
    const auto state = pa_context_get_state(context_);
    if (state == PA_CONTEXT_READY) {
        // A success resets the back-off, so the next loss is first retried after 0.05 s. The watch
        // is switched before the handlers run, so they meet it in its new state.
        reconnectDelay_ = kReconnectFirstSeconds;
        watch_.attach(context_);
    } else if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
        watch_.detach();
        scheduleReconnect();
    } else {
        return;
    }
    // A handler may clear itself while the list is walked.
    const auto handlers = stateHandlers_;
    for (const auto& [owner, handler] : handlers)
        if (handler)
            handler();
    signal();
}

void PulseConnection::scheduleReconnect()
{
    if (!reconnectTimer_)
        return;
    // Waiting on a timer, not on the socket: the server may come back under another address
    // (PULSE_SERVER, client.conf), and a few tries a second cost nothing measurable.
    timeval when{};
    pa_timeval_add(pa_gettimeofday(&when), static_cast<pa_usec_t>(reconnectDelay_ * PA_USEC_PER_SEC));
    pa_threaded_mainloop_get_api(mainloop_)->time_restart(reconnectTimer_, &when);
    // The waits run 0.05, 0.1, 0.2, 0.4 and then 0.5 s, since the doubled 0.8 is capped.
    reconnectDelay_ = std::min(reconnectDelay_ * 2, kReconnectMaxSeconds);
}

void PulseConnection::dropContext()
{
    if (!context_)
        return;
    watch_.detach();
    // Disconnecting moves the context to the terminated state; with the callback still set, that
    // would run `onStateChange` and schedule a reconnect in the middle of the teardown.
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
        // A failed or terminated context cannot be connected again, so it is replaced; in another
        // state it is connected or on its way and stays.
        const auto state = pa_context_get_state(context_);
        if (state != PA_CONTEXT_FAILED && state != PA_CONTEXT_TERMINATED)
            return;
        dropContext();
    }
    context_ = pa_context_new(pa_threaded_mainloop_get_api(mainloop_), "Velmora");
    if (!context_)
        return;
    pa_context_set_state_callback(
        context_, [](pa_context*, void* self) { static_cast<PulseConnection*>(self)->onStateChange(); },
        this);
    // No autospawn: recording must never start a sound server of its own behind the user's back.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        scheduleReconnect();
}

std::optional<platform::PlatformError> PulseConnection::failure() const
{
    if (!mainloop_)
        return unavailable(PA_ERR_INTERNAL, "не удалось запустить поток обработки звука");
    if (!context_)
        return unavailable(PA_ERR_INTERNAL, "не удалось создать соединение");
    const auto state = pa_context_get_state(context_);
    // Unconnected after `connect`: the connection could not even be begun.
    if (state == PA_CONTEXT_UNCONNECTED || state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED)
        return unavailable(pa_context_errno(context_));
    return std::nullopt;
}

} // namespace velmora::linux_backend
