#pragma once

#include "HttpHead.h"
#include "ServiceState.h"

#include <QObject>

#include <map>
#include <memory>
#include <optional>
#include <string>

class QTcpServer;
class QTcpSocket;
class QWebSocketServer;

namespace velmora::localservice {

struct ServiceOptions {
    quint16 port = 0;               // 0: any free port
    std::string tlsCertificatePath; // PEM; both set: HTTPS and WSS
    std::string tlsKeyPath;
};

/// Accepts connections on 127.0.0.1, reads each HTTP request, answers the batch endpoint and
/// hands streaming upgrades to a WebSocket server. Lives on the service thread.
class ServiceServer : public QObject {
public:
    explicit ServiceServer(std::shared_ptr<ServiceState> state);

    /// Starts listening. Returns what went wrong, or nothing.
    std::optional<std::string> listen(const ServiceOptions& options);
    quint16 port() const;

private:
    void accept();
    void readRequest(QTcpSocket* socket);
    void upgrade(QTcpSocket* socket, const HttpHead& head);
    void acceptStream();
    void respond(QTcpSocket* socket, int status, const std::string& body, double delaySeconds = 0);

    std::shared_ptr<ServiceState> state_;
    QTcpServer* server_ = nullptr;
    QWebSocketServer* webSockets_ = nullptr;
    std::map<quint16, std::uint64_t> upgrading_; // client port → its stream record
};

} // namespace velmora::localservice
