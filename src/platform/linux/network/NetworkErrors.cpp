/*
 * Turns Qt's reply and socket error codes into a PlatformError holding a domain, Qt's own number
 * and a short Russian sentence. Several codes share one sentence, so the number kept beside it is
 * what tells them apart. Two fixed errors cover endings that the WebSocket task reports without a
 * Qt error to translate. The functions hold no state.
 */
#include "NetworkErrors.h"

#include <string>

namespace velmora::linux_backend::NetworkErrors {
namespace {

// The domain says which Qt enum the number belongs to, as the two overlap: 5 is
// OperationCanceledError in QNetworkReply but SocketTimeoutError in QAbstractSocket.
constexpr const char* kReplyDomain = "QNetworkReply";
constexpr const char* kSocketDomain = "QAbstractSocket";

} // namespace

// QtHttpClient adjusts some codes first: a cancellation while it is not closing arrives here as
// TimeoutError, and ContentReSendError as RemoteHostClosedError.
platform::PlatformError fromReply(QNetworkReply::NetworkError code)
{
    std::string text;
    switch (code) {
    case QNetworkReply::ConnectionRefusedError:
        text = "Сервер отклонил соединение.";
        break;
    case QNetworkReply::RemoteHostClosedError:
        text = "Сервер разорвал соединение.";
        break;
    case QNetworkReply::HostNotFoundError:
        text = "Сервер с указанным именем не найден.";
        break;
    case QNetworkReply::TimeoutError:
        text = "Превышен лимит времени на запрос.";
        break;
    case QNetworkReply::OperationCanceledError:
        text = "Запрос отменён.";
        break;
    case QNetworkReply::SslHandshakeFailedError:
        text = "Не удалось установить защищённое соединение с сервером.";
        break;
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
        text = "Нет подключения к интернету.";
        break;
    case QNetworkReply::TooManyRedirectsError:
    case QNetworkReply::InsecureRedirectError:
        text = "Сервер перенаправил запрос недопустимым образом.";
        break;
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::UnknownProxyError:
        text = "Не удалось подключиться через прокси-сервер.";
        break;
    // QtHttpClient also passes this for a URL that is invalid or neither http nor https, before
    // any request is made.
    case QNetworkReply::ProtocolUnknownError:
        text = "Неподдерживаемый адрес сервера.";
        break;
    // A code without a case still gets a sentence, and its number goes out unchanged below.
    default:
        text = "Ошибка сети.";
        break;
    }
    return {kReplyDomain, static_cast<int>(code), text};
}

// Where the kinds match, the sentences match fromReply(), but the numbers do not: a refused
// connection is 1 there and 0 here.
platform::PlatformError fromSocket(QAbstractSocket::SocketError code)
{
    std::string text;
    switch (code) {
    case QAbstractSocket::ConnectionRefusedError:
        text = "Сервер отклонил соединение.";
        break;
    case QAbstractSocket::RemoteHostClosedError:
        text = "Сервер разорвал соединение.";
        break;
    case QAbstractSocket::HostNotFoundError:
        text = "Сервер с указанным именем не найден.";
        break;
    case QAbstractSocket::SocketTimeoutError:
        text = "Превышен лимит времени на запрос.";
        break;
    case QAbstractSocket::SslHandshakeFailedError:
        text = "Не удалось установить защищённое соединение с сервером.";
        break;
    case QAbstractSocket::NetworkError:
        text = "Нет подключения к интернету.";
        break;
    case QAbstractSocket::ProxyConnectionRefusedError:
    case QAbstractSocket::ProxyConnectionClosedError:
    case QAbstractSocket::ProxyConnectionTimeoutError:
    case QAbstractSocket::ProxyNotFoundError:
    case QAbstractSocket::ProxyProtocolError:
    case QAbstractSocket::ProxyAuthenticationRequiredError:
        text = "Не удалось подключиться через прокси-сервер.";
        break;
    default:
        text = "Ошибка сети.";
        break;
    }
    return {kSocketDomain, static_cast<int>(code), text};
}

platform::PlatformError closedByPeer()
{
    // Same domain and code as fromSocket(RemoteHostClosedError); only the sentence differs.
    return {kSocketDomain, static_cast<int>(QAbstractSocket::RemoteHostClosedError),
            "Сервер закрыл соединение."};
}

platform::PlatformError cancelled()
{
    // WebSocket closings use the reply domain here because QAbstractSocket has no code for a
    // cancellation.
    return {kReplyDomain, static_cast<int>(QNetworkReply::OperationCanceledError), "Соединение закрыто."};
}

} // namespace velmora::linux_backend::NetworkErrors
