/*
 * Serves plain HTTP and WebSocket upgrades from a single port. Each new socket is watched until
 * its request head can be parsed; the path then decides whether the socket goes to the WebSocket
 * server or is read to the end of its body and answered as a batch request. An upgrade's record id
 * waits in a map under the client's port until the finished WebSocket comes back out of the queue
 * and gets its own endpoint. Script and records are reached through the shared state, and every
 * plain answer ends its connection.
 */
#include "ServiceServer.h"

#include "BatchEndpoint.h"
#include "StreamEndpoint.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketServer>

#include <cmath>

namespace velmora::localservice {
namespace {

constexpr std::size_t kHeadLimit = 64 * 1024;
constexpr qint64 kBodyLimit = 256LL * 1024 * 1024;
constexpr const char* kStreamPath = "/ws/asr";

const char* reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 411:
        return "Length Required";
    case 413:
        return "Content Too Large";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// The text goes into the JSON without escaping, so it must hold no quotes, backslashes or control
// characters; the callers here pass fixed phrases.
std::string errorBody(const std::string& why)
{
    return "{\"error\":\"" + why + "\"}";
}

// A missing header counts as an empty body, while nothing is returned for a value that is not a
// plain number.
std::optional<qint64> contentLength(const HttpHead& head)
{
    auto value = headerValue(head.headers, "Content-Length");
    if (!value)
        return 0;
    // Eighteen digits always fit in 64 bits, so stoll below cannot overflow and throw. Signs and
    // spaces fail the digit test.
    if (value->empty() || value->size() > 18 || value->find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoll(*value);
}

std::optional<QSslKey> loadKey(const QByteArray& pem)
{
    // QSslKey has to be told the algorithm, so each is tried in turn; a null key means the PEM did
    // not fit that one.
    for (auto algorithm : {QSsl::Rsa, QSsl::Ec}) {
        QSslKey key(pem, algorithm, QSsl::Pem);
        if (!key.isNull())
            return key;
    }
    return std::nullopt;
}

} // namespace

ServiceServer::ServiceServer(std::shared_ptr<ServiceState> state) : state_(std::move(state)) {}

std::optional<std::string> ServiceServer::listen(const ServiceOptions& options)
{
    // Either path alone already asks for TLS, so half a pair never falls back quietly to plain
    // HTTP.
    const bool tls = !options.tlsCertificatePath.empty() || !options.tlsKeyPath.empty();
    if (tls) {
        auto chain = QSslCertificate::fromPath(QString::fromStdString(options.tlsCertificatePath));
        QFile keyFile(QString::fromStdString(options.tlsKeyPath));
        if (chain.isEmpty())
            return "cannot read the TLS certificate " + options.tlsCertificatePath;
        if (!keyFile.open(QIODevice::ReadOnly))
            return "cannot read the TLS key " + options.tlsKeyPath;
        auto key = loadKey(keyFile.readAll());
        if (!key)
            return "the TLS key is not an RSA or EC key in PEM form";
        auto config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificateChain(chain);
        config.setPrivateKey(*key);
        config.setPeerVerifyMode(QSslSocket::VerifyNone); // clients bring no certificate
        auto* sslServer = new QSslServer(this);
        sslServer->setSslConfiguration(config);
        server_ = sslServer;
    } else {
        server_ = new QTcpServer(this);
    }
    // This server never listens itself; it only gets sockets through handleConnection. It stays in
    // non-secure mode even under TLS, because QSslServer has already done the encryption on the
    // socket.
    webSockets_ =
        new QWebSocketServer(QStringLiteral("velmora-local-service"), QWebSocketServer::NonSecureMode, this);
    connect(webSockets_, &QWebSocketServer::newConnection, this, &ServiceServer::acceptStream);
    connect(server_, &QTcpServer::pendingConnectionAvailable, this, &ServiceServer::accept);
    if (!server_->listen(QHostAddress::LocalHost, options.port))
        return "cannot listen on 127.0.0.1:" + std::to_string(options.port) + ": " +
               server_->errorString().toStdString();
    return std::nullopt;
}

quint16 ServiceServer::port() const
{
    return server_ ? server_->serverPort() : 0;
}

void ServiceServer::accept()
{
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        // Using this as the context lets readRequest drop exactly this connection later with
        // disconnect(socket, readyRead, this, nullptr).
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readRequest(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Bytes that came in before the connect above have already had their signal, so a short
        // request would otherwise wait forever.
        if (socket->bytesAvailable())
            readRequest(socket);
    }
}

// Runs again on each readyRead and keeps nothing between calls: the head is parsed anew from the
// peeked bytes each time. Every path that answers or hands the socket on first disconnects
// readyRead, so that later bytes cannot cause a second answer.
void ServiceServer::readRequest(QTcpSocket* socket)
{
    // Only look until the whole request is there; the bytes stay in the socket so that a
    // WebSocket upgrade can be handed on untouched.
    const QByteArray peeked = socket->peek(static_cast<qint64>(kHeadLimit) + 4);
    auto parsed =
        parseHead(std::string_view(peeked.constData(), static_cast<std::size_t>(peeked.size())), kHeadLimit);
    switch (parsed.status) {
    case HeadParse::Status::incomplete:
        return;
    case HeadParse::Status::tooLarge:
        disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
        socket->readAll();
        return respond(socket, 431, errorBody("request head too large"));
    case HeadParse::Status::malformed:
        disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
        socket->readAll();
        return respond(socket, 400, errorBody("malformed request"));
    case HeadParse::Status::complete:
        break;
    }
    const auto& head = parsed.head;

    // Decided before anything is read, since the WebSocket server needs the handshake bytes still
    // in the socket.
    if (head.path() == kStreamPath) {
        disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
        return upgrade(socket, head);
    }

    if (headerValue(head.headers, "Transfer-Encoding")) {
        disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
        return respond(socket, 411, errorBody("send the body with a Content-Length"));
    }
    auto length = contentLength(head);
    // No length means an unreadable header and gives 400; a readable one above the limit gives
    // 413, before the body is waited for.
    if (!length || *length > kBodyLimit) {
        disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
        return respond(socket, length ? 413 : 400,
                       errorBody(length ? "body too large" : "bad Content-Length"));
    }
    // Both head and body must be buffered: with a 200-byte head and a Content-Length of 1000, this
    // returns until 1200 bytes are there.
    if (socket->bytesAvailable() < static_cast<qint64>(parsed.length) + *length)
        return; // the rest of the body is still on its way
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    // Drops the head, so that the next read starts at the first byte of the body.
    socket->read(static_cast<qint64>(parsed.length));
    std::string body = socket->read(*length).toStdString();

    // A wrong path or method is answered here without leaving a record; only POSTs to the batch
    // path reach the records.
    if (head.path() != BatchEndpoint::kPath)
        return respond(socket, 404, errorBody("no such endpoint"));
    if (head.method != "POST")
        return respond(socket, 405, errorBody("use POST"));

    RecordedRequest record;
    // One copy of the script serves both the answer and its delay, so a change made meanwhile
    // cannot mix two scripts in one request.
    const auto script = state_->currentScript();
    auto answer = BatchEndpoint::answer(head, std::move(body), script, record);
    record.answeredStatus = answer.status;
    // Recorded before the answer goes out, so a client that has its answer can rely on the record
    // being there.
    state_->record([&](ServiceRecords& records) { records.requests.push_back(std::move(record)); });
    state_->say("POST " + std::string(BatchEndpoint::kPath) + " -> " + std::to_string(answer.status) + ": " +
                answer.note);
    respond(socket, answer.status, answer.body, script.answerDelaySeconds);
}

void ServiceServer::upgrade(QTcpSocket* socket, const HttpHead& head)
{
    const QUrlQuery query(QString::fromStdString(head.query()));
    RecordedStream record;
    record.target = head.target;
    // An absent item leaves the field unset, while "apiKey=" gives an empty string, so the records
    // tell the two apart.
    if (query.hasQueryItem("apiKey"))
        record.apiKey = query.queryItemValue("apiKey", QUrl::FullyDecoded).toStdString();
    if (query.hasQueryItem("prettify"))
        record.prettify = query.queryItemValue("prettify", QUrl::FullyDecoded).toStdString();

    const auto script = state_->currentScript();
    const bool isUpgrade = head.method == "GET" && headerValue(head.headers, "Upgrade").has_value();
    // A missing or empty key is refused even when the script accepts every key.
    const bool keyAccepted = record.apiKey && !record.apiKey->empty() &&
                             (!script.acceptedKeys || script.acceptedKeys->count(*record.apiKey));
    record.accepted = isUpgrade && keyAccepted;

    // Refused attempts are recorded too. The id is taken under the lock and also kept in the local
    // record, which is needed for the map below.
    state_->record([&](ServiceRecords& records) {
        record.id = state_->nextStreamId++;
        records.streams.push_back(record);
    });
    if (!isUpgrade || !keyAccepted)
        socket->readAll(); // unread bytes would turn our close into a reset before the answer is read
    if (!isUpgrade)
        return respond(socket, 400, errorBody("expected a WebSocket upgrade"));
    if (!keyAccepted) {
        state_->say("refused a stream: access key not accepted");
        return respond(socket, 401, errorBody("access key not accepted"));
    }
    // Must be stored before the handover, because acceptStream finds the record by the same client
    // port.
    upgrading_[socket->peerPort()] = record.id;
    webSockets_->handleConnection(socket);
}

void ServiceServer::acceptStream()
{
    while (QWebSocket* socket = webSockets_->nextPendingConnection()) {
        auto found = upgrading_.find(socket->peerPort());
        if (found == upgrading_.end()) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        const std::uint64_t id = found->second;
        // Removed at once, since the system may give the same client port to a later connection.
        upgrading_.erase(found);
        state_->say("stream opened; it will be answered with the given transcript");
        // The endpoint becomes a child of the socket and goes with it, so no pointer is kept here.
        // It gets the script as it stands now, after the handshake.
        new StreamEndpoint(socket, state_, id, state_->currentScript());
    }
}

void ServiceServer::respond(QTcpSocket* socket, int status, const std::string& body, double delaySeconds)
{
    // Status and body are captured by value, because a delayed send runs after the caller's
    // strings are gone.
    auto send = [socket, status, body] {
        // 1xx, 204 and 304 answers carry no body and no length.
        const bool bodyless = status < 200 || status == 204 || status == 304;
        std::string message = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\n";
        if (!bodyless)
            message += "Content-Type: application/json; charset=utf-8\r\nContent-Length: " +
                       std::to_string(body.size()) + "\r\n";
        message += "Connection: close\r\n\r\n";
        if (!bodyless)
            message += body;
        socket->write(message.data(), static_cast<qint64>(message.size()));
        // Qt still writes out the pending bytes before it closes; the disconnected signal then
        // deletes the socket.
        socket->disconnectFromHost();
    };
    // Seconds become whole milliseconds, so 0.25 gives 250. The timer is tied to the socket, so if
    // the client leaves and the socket is deleted first, the answer is dropped instead of touching
    // a dead object.
    if (delaySeconds > 0)
        QTimer::singleShot(static_cast<int>(std::lround(delaySeconds * 1000)), socket, send);
    else
        send();
}

} // namespace velmora::localservice
