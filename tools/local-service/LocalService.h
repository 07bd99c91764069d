#pragma once

#include "ServiceRecords.h"
#include "ServiceScript.h"
#include "ServiceServer.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QThread;

namespace velmora::localservice {

/// The stand-in speech service, running on a thread of its own so that a test's main thread
/// stays free for its own event loop. It recognises no speech: it answers with the script.
class LocalService {
public:
    LocalService();
    ~LocalService();
    LocalService(const LocalService&) = delete;
    LocalService& operator=(const LocalService&) = delete;

    /// Lines for a console, called on the service thread. Set before `start`.
    void setLog(std::function<void(const std::string&)> log);

    /// Listens on 127.0.0.1. Returns what went wrong, or nothing.
    std::optional<std::string> start(const ServiceOptions& options = {});
    void stop();

    quint16 port() const { return port_; }
    /// "http://127.0.0.1:<port>", or https when serving TLS.
    std::string baseURL() const;

    void setScript(ServiceScript script);
    ServiceRecords records() const;
    void clearRecords();
    /// Waits until `condition` holds for the records, or `timeout` passes. Returns whether it held.
    bool waitFor(const std::function<bool(const ServiceRecords&)>& condition,
                 std::chrono::milliseconds timeout) const;

private:
    std::shared_ptr<ServiceState> state_;
    QThread* thread_ = nullptr;
    ServiceServer* server_ = nullptr;
    quint16 port_ = 0;
    bool tls_ = false;
};

} // namespace velmora::localservice
