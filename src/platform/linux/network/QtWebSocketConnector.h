#pragma once

#include "NetworkThread.h"
#include "platform/WebSocketConnector.h"

#include <QList>
#include <QSslCertificate>

namespace velmora::linux_backend {

/// Makes QWebSocket connections that live on the network thread.
class QtWebSocketConnector : public platform::WebSocketConnector {
public:
    explicit QtWebSocketConnector(std::shared_ptr<NetworkThread> thread);
    /// Also trusts `extraCaCertificates` for this connector's connections (tests with a
    /// certificate authority of their own); verification stays on.
    QtWebSocketConnector(std::shared_ptr<NetworkThread> thread, QList<QSslCertificate> extraCaCertificates);

    /// Nothing for an address that is not a valid ws: or wss: URL.
    std::shared_ptr<platform::WebSocketTask> webSocketTask(const std::string& url) override;

private:
    std::shared_ptr<NetworkThread> thread_;
    QList<QSslCertificate> extraCaCertificates_;
};

} // namespace velmora::linux_backend
