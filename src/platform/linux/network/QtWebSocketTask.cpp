/*
 * Runs one WebSocket connection whose public calls only post work to the network thread, where
 * Link holds all the state and so needs no lock. Sends made before the handshake wait in an
 * outbox; arriving messages and waiting receivers are paired in order by pump(). Any ending,
 * whether an error, the peer's closing or a cancel, goes through breakWith(), which happens once
 * and is final. A task therefore serves a single connection, started by resume().
 */
#include "QtWebSocketTask.h"

#include "NetworkErrors.h"

#include <QPointer>
#include <QSslConfiguration>
#include <QTimer>
#include <QWebSocket>

#include <deque>
#include <utility>

namespace velmora::linux_backend {
namespace {

using SendCompletion = std::function<void(std::optional<platform::PlatformError>)>;
using ReceiveCompletion = std::function<void(platform::WebSocketReceiveResult)>;

// How long a closing connection may wait for the service's close frame before it is cut.
constexpr int kCloseGraceMs = 3000;

} // namespace

// Shared with the posted work, so it outlives the task until that work has run.
struct QtWebSocketTask::Link : std::enable_shared_from_this<Link> {
    QUrl url;
    QList<QSslCertificate> extraCaCertificates;
    // Becomes null by itself when the socket is deleted after disconnecting, and is cleared by
    // close().
    QPointer<QWebSocket> socket;
    bool opened = false;
    // Stays true after a break; close() reads it to choose between a close frame and a plain
    // abort.
    bool connected = false;
    bool broken = false;
    platform::PlatformError breakError;
    std::deque<std::pair<platform::WebSocketMessage, SendCompletion>> outbox; // before the handshake
    std::deque<platform::WebSocketReceiveResult> inbox;
    std::deque<ReceiveCompletion> receivers;

    void open(QObject* parent)
    {
        // A cancel that ran before resume() has set broken, so no connection is started then.
        if (opened || broken)
            return;
        opened = true;
        socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, parent);
        if (!extraCaCertificates.isEmpty()) {
            auto tls = QSslConfiguration::defaultConfiguration();
            tls.addCaCertificates(extraCaCertificates);
            socket->setSslConfiguration(tls);
        }
        QWebSocket* s = socket;
        // The slots live as long as the socket; holding the link weakly keeps them from prolonging
        // its life.
        std::weak_ptr<Link> weak = weak_from_this();
        QObject::connect(s, &QWebSocket::connected, s, [weak] {
            if (auto link = weak.lock())
                link->onConnected();
        });
        QObject::connect(s, &QWebSocket::textMessageReceived, s, [weak](const QString& text) {
            if (auto link = weak.lock())
                link->arrived({platform::WebSocketMessage::Kind::text, text.toStdString()});
        });
        QObject::connect(s, &QWebSocket::binaryMessageReceived, s, [weak](const QByteArray& bytes) {
            if (auto link = weak.lock())
                link->arrived({platform::WebSocketMessage::Kind::binary, bytes.toStdString()});
        });
        // QWebSocket has both a getter and a signal named error, so the overload must be picked by
        // its argument.
        QObject::connect(s, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), s,
                         [weak](QAbstractSocket::SocketError error) {
                             if (auto link = weak.lock())
                                 link->breakWith(NetworkErrors::fromSocket(error));
                         });
        // After an error this finds the link already broken, and the first reason stands. The raw
        // pointer is captured because close() may have cleared the link's own, and the socket must
        // be freed even if the link is gone.
        QObject::connect(s, &QWebSocket::disconnected, s, [weak, s] {
            if (auto link = weak.lock())
                link->breakWith(NetworkErrors::closedByPeer());
            s->deleteLater();
        });
        socket->open(url);
    }

    void onConnected()
    {
        connected = true;
        // Emptied before writing, so a break during a write cannot complete these entries a second
        // time: write() answers the remaining ones with breakError.
        auto waiting = std::move(outbox);
        outbox.clear();
        for (auto& [message, completion] : waiting)
            write(std::move(message), std::move(completion));
    }

    void send(platform::WebSocketMessage message, SendCompletion completion)
    {
        if (broken)
            completion(breakError);
        else if (!connected)
            outbox.emplace_back(std::move(message), std::move(completion));
        else
            write(std::move(message), std::move(completion));
    }

    void write(platform::WebSocketMessage message, SendCompletion completion)
    {
        if (broken || !socket) {
            completion(broken ? breakError : NetworkErrors::cancelled());
            return;
        }
        // Both counts are UTF-8 bytes, not characters: "привет" expects 12. Success means Qt
        // accepted the whole message, not that the service received it.
        const auto expected = static_cast<qint64>(message.data.size());
        const qint64 written = message.kind == platform::WebSocketMessage::Kind::text
                                   ? socket->sendTextMessage(QString::fromStdString(message.data))
                                   : socket->sendBinaryMessage(QByteArray::fromStdString(message.data));
        if (written < expected)
            completion(NetworkErrors::fromSocket(socket->error()));
        else
            completion(std::nullopt);
    }

    void receive(ReceiveCompletion completion)
    {
        receivers.push_back(std::move(completion));
        pump();
    }

    void arrived(platform::WebSocketMessage message)
    {
        if (broken)
            return;
        inbox.push_back({std::nullopt, std::move(message)});
        pump();
    }

    // Leaves the inbox alone, so what arrived earlier is still readable. With two messages unread,
    // the next three receives get the first, the second, then breakError.
    void breakWith(platform::PlatformError error)
    {
        if (broken)
            return;
        broken = true;
        breakError = std::move(error);
        auto waiting = std::move(outbox);
        outbox.clear();
        for (auto& entry : waiting)
            entry.second(breakError);
        pump();
    }

    // Hands waiting receivers what has arrived, then the break once nothing is left.
    void pump()
    {
        while (!receivers.empty() && (!inbox.empty() || broken)) {
            // Both the receiver and its message leave their queues before the call, so neither can
            // be used twice if the completion leads back here.
            auto completion = std::move(receivers.front());
            receivers.pop_front();
            if (!inbox.empty()) {
                auto result = std::move(inbox.front());
                inbox.pop_front();
                completion(std::move(result));
            } else {
                completion({breakError, {}});
            }
        }
    }

    void close(int closeCode)
    {
        // What had not been read is lost with the connection, as after any cancel.
        inbox.clear();
        // Does nothing if the connection had already broken; later calls then still report the
        // original reason.
        breakWith(NetworkErrors::cancelled());
        if (!socket)
            return;
        QWebSocket* s = socket;
        // Makes a repeated close() return early and tells the destructor's check that nothing is
        // left to close.
        socket = nullptr;
        // Before the handshake there is no WebSocket session to send a close frame on.
        if (!connected) {
            s->abort();
            s->deleteLater();
            return;
        }
        // The disconnected slot frees the socket. If that happens within the grace time, the timer
        // below is dropped with it, since the socket is its context.
        s->close(static_cast<QWebSocketProtocol::CloseCode>(closeCode));
        // A service that never answers the close frame must not keep the socket forever.
        QTimer::singleShot(kCloseGraceMs, s, [s] { s->abort(); });
    }
};

QtWebSocketTask::QtWebSocketTask(std::shared_ptr<NetworkThread> thread, QUrl url,
                                 QList<QSslCertificate> extraCaCertificates)
    : thread_(std::move(thread)), link_(std::make_shared<Link>())
{
    // Set here on the caller's thread, before any work is posted; the lock in post() makes these
    // values visible to the network thread.
    link_->url = std::move(url);
    link_->extraCaCertificates = std::move(extraCaCertificates);
}

QtWebSocketTask::~QtWebSocketTask()
{
    // Runs after everything posted earlier. A broken link may still have a socket that has not
    // disconnected, so that one is closed too; 1000 is the protocol's normal closure.
    thread_->post([link = link_] {
        if (!link->broken || link->socket)
            link->close(1000);
    });
}

void QtWebSocketTask::resume()
{
    // The raw thread pointer stays good because NetworkThread's destructor runs queued work before
    // it finishes.
    thread_->post([link = link_, thread = thread_.get()] { link->open(thread->context()); });
}

void QtWebSocketTask::send(platform::WebSocketMessage message, SendCompletion completion)
{
    // Without mutable the captures would be const, and the moves below would copy them.
    thread_->post([link = link_, message = std::move(message), completion = std::move(completion)]() mutable {
        link->send(std::move(message), std::move(completion));
    });
}

void QtWebSocketTask::receive(ReceiveCompletion completion)
{
    thread_->post([link = link_, completion = std::move(completion)]() mutable {
        link->receive(std::move(completion));
    });
}

void QtWebSocketTask::cancel(int closeCode)
{
    thread_->post([link = link_, closeCode] { link->close(closeCode); });
}

} // namespace velmora::linux_backend
