/*
 * Runs the HTTP server on its own thread and gives callers a blocking interface to it. Starting
 * and stopping hand work to that thread and wait for it, while the script, the records and waitFor
 * meet the server through the shared state and its mutex. After stop the object can be started
 * again.
 */
#include "LocalService.h"

#include "platform/linux/base/QueuedCall.h"

#include <QThread>

#include <future>

namespace velmora::localservice {
namespace {

// Runs `work` on the service thread and waits for it.
template <typename Work> void runOn(QObject* receiver, Work work)
{
    // Waiting here keeps alive the locals that the queued lambda captures by reference.
    std::promise<void> done;
    linux_backend::queueCall(receiver, [&] {
        work();
        done.set_value();
    });
    done.get_future().wait();
}

} // namespace

LocalService::LocalService() : state_(std::make_shared<ServiceState>()) {}

LocalService::~LocalService()
{
    stop();
}

void LocalService::setLog(std::function<void(const std::string&)> log)
{
    state_->log = std::move(log);
}

std::optional<std::string> LocalService::start(const ServiceOptions& options)
{
    if (thread_)
        return "already running";
    thread_ = new QThread();
    thread_->setObjectName(QStringLiteral("local-service"));
    server_ = new ServiceServer(state_);
    server_->moveToThread(thread_);
    thread_->start();

    std::optional<std::string> failure;
    quint16 port = 0;
    runOn(server_, [this, &options, &failure, &port] {
        failure = server_->listen(options);
        port = server_->port();
    });
    if (failure) {
        // Takes down the thread and server as well, so a later start is not refused as already
        // running.
        stop();
        return failure;
    }
    port_ = port;
    tls_ = !options.tlsCertificatePath.empty();
    return std::nullopt;
}

void LocalService::stop()
{
    if (!thread_)
        return;
    // This has to precede quit, because the queued deletion needs the thread's event loop still
    // running.
    auto* server = server_;
    // Sockets and servers are deleted on the thread they live on.
    runOn(server, [server] { delete server; });
    thread_->quit();
    thread_->wait();
    delete thread_;
    thread_ = nullptr;
    server_ = nullptr;
    port_ = 0;
}

std::string LocalService::baseURL() const
{
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

void LocalService::setScript(ServiceScript script)
{
    std::lock_guard lock(state_->mutex);
    state_->script = std::move(script);
}

ServiceRecords LocalService::records() const
{
    std::lock_guard lock(state_->mutex);
    return state_->records;
}

void LocalService::clearRecords()
{
    state_->record([](ServiceRecords& records) { records = {}; });
}

bool LocalService::waitFor(const std::function<bool(const ServiceRecords&)>& condition,
                           std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(state_->mutex);
    // The condition is tested before any waiting, so one that already holds returns at once. It
    // runs with the mutex held and must not call records or setScript, which lock the same mutex.
    return state_->changed.wait_for(lock, timeout, [&] { return condition(state_->records); });
}

} // namespace velmora::localservice
