/*
 * Checks a WebSocket address and, if it passes, makes a task that shares this connector's thread
 * and extra certificates. Nothing connects until the task's resume().
 */
#include "QtWebSocketConnector.h"

#include "QtWebSocketTask.h"

#include <QUrl>

namespace velmora::linux_backend {

QtWebSocketConnector::QtWebSocketConnector(std::shared_ptr<NetworkThread> thread)
    : QtWebSocketConnector(std::move(thread), {})
{
}

QtWebSocketConnector::QtWebSocketConnector(std::shared_ptr<NetworkThread> thread,
                                           QList<QSslCertificate> extraCaCertificates)
    : thread_(std::move(thread)), extraCaCertificates_(std::move(extraCaCertificates))
{
}

std::shared_ptr<platform::WebSocketTask> QtWebSocketConnector::webSocketTask(const std::string& url)
{
    QUrl address(QString::fromStdString(url), QUrl::StrictMode);
    // The host needs its own check: "ws:/path" is a valid URL to QUrl, yet names no server.
    if (!address.isValid() || address.host().isEmpty() ||
        (address.scheme() != "ws" && address.scheme() != "wss"))
        return nullptr;
    return std::make_shared<QtWebSocketTask>(thread_, std::move(address), extraCaCertificates_);
}

} // namespace velmora::linux_backend
