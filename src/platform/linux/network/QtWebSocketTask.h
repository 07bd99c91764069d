#pragma once

#include "NetworkThread.h"
#include "platform/WebSocketConnector.h"

#include <QList>
#include <QSslCertificate>
#include <QUrl>

#include <memory>

namespace velmora::linux_backend {

/// One QWebSocket connection. Calls may come from any thread; the socket itself and every
/// completion live on the network thread. Messages that arrive before anyone asks are kept in
/// order; once the connection is closed or broken, waiting and later receives fail.
class QtWebSocketTask : public platform::WebSocketTask {
public:
    QtWebSocketTask(std::shared_ptr<NetworkThread> thread, QUrl url,
                    QList<QSslCertificate> extraCaCertificates);
    ~QtWebSocketTask() override;
    QtWebSocketTask(const QtWebSocketTask&) = delete;
    QtWebSocketTask& operator=(const QtWebSocketTask&) = delete;

    void resume() override;
    void send(platform::WebSocketMessage message,
              std::function<void(std::optional<platform::PlatformError>)> completion) override;
    void receive(std::function<void(platform::WebSocketReceiveResult)> completion) override;
    void cancel(int closeCode) override;

private:
    struct Link;
    std::shared_ptr<NetworkThread> thread_;
    std::shared_ptr<Link> link_; // touched only on the network thread
};

} // namespace velmora::linux_backend
