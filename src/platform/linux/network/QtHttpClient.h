#pragma once

#include "NetworkThread.h"
#include "platform/HttpClient.h"

#include <QList>
#include <QSslCertificate>

#include <memory>

namespace velmora::linux_backend {

/// HTTP(S) requests through QNetworkAccessManager on the network thread. Certificates are
/// verified against the system's trusted roots; completions run on the network thread.
class QtHttpClient : public platform::HttpClient {
public:
    explicit QtHttpClient(std::shared_ptr<NetworkThread> thread);
    /// Also trusts `extraCaCertificates` (besides the system roots) for this client's requests,
    /// for tests against a service with a certificate authority of their own. Verification
    /// stays on; nothing global changes.
    QtHttpClient(std::shared_ptr<NetworkThread> thread, QList<QSslCertificate> extraCaCertificates);
    ~QtHttpClient() override;

    void send(platform::HttpRequest request, std::function<void(platform::HttpResult)> completion) override;

private:
    struct State;
    std::shared_ptr<NetworkThread> thread_;
    std::shared_ptr<State> state_; // touched only on the network thread
};

} // namespace velmora::linux_backend
