#pragma once

#include "platform/PlatformError.h"

#include <QAbstractSocket>
#include <QNetworkReply>

namespace velmora::linux_backend::NetworkErrors {

/// A failed transfer as the user reads it: a Russian sentence chosen by the error's kind. The
/// request's address never appears in it.
platform::PlatformError fromReply(QNetworkReply::NetworkError code);

/// A failed WebSocket connection. Its address carries the access key, so Qt's own text, which
/// may quote it, is never used.
platform::PlatformError fromSocket(QAbstractSocket::SocketError code);

/// The service closed the connection.
platform::PlatformError closedByPeer();
/// The connection was closed on our side.
platform::PlatformError cancelled();

} // namespace velmora::linux_backend::NetworkErrors
