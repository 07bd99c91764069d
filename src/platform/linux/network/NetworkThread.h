#pragma once

#include <functional>
#include <memory>

class QObject;
class QThread;

namespace velmora::linux_backend {

/// The one thread on which the HTTP client and the WebSocket connections live (never the main
/// thread). Work posted from any thread runs there in posting order. Objects made there are
/// parented to `context()`; when the last owner lets go, queued work still runs, then those
/// objects are deleted on the thread and the thread ends.
class NetworkThread {
public:
    NetworkThread();
    ~NetworkThread();
    NetworkThread(const NetworkThread&) = delete;
    NetworkThread& operator=(const NetworkThread&) = delete;

    void post(std::function<void()> work);
    /// Parent for objects living on the network thread. Use only on that thread.
    QObject* context() const;
    bool isCurrent() const;

private:
    struct Inbox;
    std::shared_ptr<Inbox> inbox_;
    QThread* thread_;
};

} // namespace velmora::linux_backend
