#include "platform/linux/qt/SingleInstance.h"

#include <QLocalServer>
#include <QLocalSocket>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace velmora::linux_backend {

SingleInstance::SingleInstance(InstancePlace place, QObject* parent)
    : QObject(parent), place_(std::move(place))
{
}

SingleInstance::SingleInstance(const QString& socketPath, QObject* parent)
    : SingleInstance(InstancePlace::forSocket(socketPath.toStdString()), parent)
{
}

SingleInstance::~SingleInstance()
{
    // The socket goes while the lock is still held: nobody else may touch it before.
    delete server_;
    server_ = nullptr;
}

SingleInstance::HandOver SingleInstance::handOver(const QStringList& urls, int timeoutMs)
{
    InstanceRequest request;
    for (const QString& url : urls)
        request.links.push_back(url.toStdString());
    request.show = request.links.empty();
    switch (deliverToInstance(place_.socket, request, timeoutMs)) {
    case Delivery::delivered:
        return HandOver::delivered;
    case Delivery::notListening:
        return InstanceLock::isHeld(place_.lock) ? HandOver::unanswered : HandOver::noInstance;
    case Delivery::noAnswer:
        return HandOver::unanswered;
    case Delivery::tooLong:
        return HandOver::tooLong;
    case Delivery::brokenLink:
        return HandOver::brokenLink;
    case Delivery::foreignPeer:
        return HandOver::foreignPeer;
    }
    return HandOver::unanswered;
}

bool SingleInstance::listen(std::function<void(const QStringList& urls)> onURLs, InstanceLock lock)
{
    onURLs_ = std::move(onURLs);
    if (lock.held())
        lock_ = std::move(lock);
    if (!lock_.held()) {
        auto taken = InstanceLock::tryAcquire(place_.lock);
        if (!taken)
            return false; // another process is the instance
        lock_ = std::move(*taken);
    }
    // The lock's holder owns the name: whatever stands there is left by an instance that has
    // ended (a crash leaves its socket behind).
    ::unlink(place_.socket.c_str());
    server_ = new QLocalServer(this);
    // The folder is the user's alone; the socket is closed to others all the same.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(QString::fromStdString(place_.socket))) {
        delete server_;
        server_ = nullptr;
        return false;
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection())
            serve(socket);
    });
    return true;
}

void SingleInstance::serve(QLocalSocket* socket)
{
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // Another user's process could hand us their key, or press our hotkey: it is not heard.
    const auto peer = socketPeerUid(int(socket->socketDescriptor()));
    if (!peer || *peer != ::getuid()) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    auto reader = std::make_shared<InstanceRequestReader>();
    connect(socket, &QLocalSocket::readyRead, socket, [this, socket, reader] {
        const QByteArray bytes = socket->readAll();
        if (reader->status() != InstanceRequestReader::Status::incomplete)
            return; // answered already; the rest is of no interest
        InstanceAnswer answer = InstanceAnswer::ok;
        switch (reader->feed(std::string_view(bytes.constData(), std::size_t(bytes.size())))) {
        case InstanceRequestReader::Status::incomplete:
            return;
        case InstanceRequestReader::Status::complete:
            break;
        case InstanceRequestReader::Status::tooLong:
            answer = InstanceAnswer::tooLong;
            break;
        case InstanceRequestReader::Status::malformed:
            answer = InstanceAnswer::malformed;
            break;
        case InstanceRequestReader::Status::brokenLink:
            answer = InstanceAnswer::brokenLink;
            break;
        }
        const InstanceRequest& request = reader->request();
        // Commands act before the answer: when the key binding's process exits, the hotkey has
        // already moved.
        if (answer == InstanceAnswer::ok && onControl_)
            for (const ControlCommand command : request.commands)
                onControl_(command, request.launchAge);
        const std::string frame = encodeAnswer(answer);
        socket->write(frame.data(), qint64(frame.size()));
        socket->flush();
        socket->disconnectFromServer();
        if (answer == InstanceAnswer::brokenLink && onBroken_)
            onBroken_();
        if (answer != InstanceAnswer::ok)
            return;
        QStringList urls;
        for (const auto& link : request.links)
            urls << QString::fromStdString(link);
        if (!urls.isEmpty() && onURLs_)
            onURLs_(urls);
        if (request.show && onShow_)
            onShow_();
    });
}

} // namespace velmora::linux_backend
