#include "platform/linux/qt/SingleInstance.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

#include <memory>
#include <unistd.h>

namespace velmora::linux_backend {

SingleInstance::SingleInstance(QString name, QObject* parent) : QObject(parent), name_(std::move(name)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultName()
{
    // The runtime directory belongs to the user alone; a socket under /tmp could be planted by
    // someone else to catch the links (and the keys in them) of a second launch.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir())
        return runtime + "/velmora.socket";
    return QString("velmora-%1").arg(getuid());
}

QString SingleInstance::socketPath(const QString& name)
{
    // QLocalServer's own rule for names that are not paths.
    return QDir::isAbsolutePath(name) ? name : QDir::tempPath() + "/" + name;
}

QStringList SingleInstance::parseMessage(const QByteArray& message)
{
    QStringList urls;
    for (const QByteArray& line : message.split('\n')) {
        const QString url = QString::fromUtf8(line).trimmed();
        if (url.startsWith("velmora:", Qt::CaseInsensitive))
            urls << url;
    }
    return urls;
}

SingleInstance::HandOver SingleInstance::handOver(const QStringList& urls, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (!socket.waitForConnected(timeoutMs))
        return HandOver::noInstance;
    const QByteArray message = urls.join('\n').toUtf8() + "\n\n";
    if (message.size() > kMaxMessageBytes)
        return HandOver::tooLong;
    // The running instance answers once it has read everything, so a link is never lost to
    // this process exiting too early.
    socket.write(message);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(timeoutMs))
            return HandOver::unanswered;
    }
    QByteArray answer;
    while (!answer.contains('\n')) {
        if (!socket.waitForReadyRead(timeoutMs))
            return HandOver::unanswered;
        answer += socket.readAll();
    }
    if (answer.startsWith("ok\n"))
        return HandOver::delivered;
    if (answer.startsWith("too-long\n"))
        return HandOver::tooLong;
    return HandOver::unanswered;
}

bool SingleInstance::listen(std::function<void(const QStringList& urls)> onURLs)
{
    onURLs_ = std::move(onURLs);
    // Only a socket nobody listens on (left by a crashed instance) may be replaced; a live but
    // slow instance keeps its own. (listen() itself would silently take the name over.)
    QLocalSocket probe;
    probe.connectToServer(name_);
    if (probe.waitForConnected(200))
        return false;
    QLocalServer::removeServer(name_);
    server_ = new QLocalServer(this);
    // Another user must not be able to hand us a link (it could carry their key to us).
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(name_))
        return false;
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            auto buffer = std::make_shared<QByteArray>();
            connect(socket, &QLocalSocket::readyRead, socket, [this, socket, buffer] {
                buffer->append(socket->readAll());
                if (buffer->size() > kMaxMessageBytes) {
                    socket->write("too-long\n");
                    socket->flush();
                    socket->disconnectFromServer();
                    buffer->clear();
                    return;
                }
                if (!buffer->endsWith("\n\n"))
                    return;
                // Commands act before the answer: when the key binding's process exits, the
                // hotkey has already moved.
                for (const QByteArray& line : buffer->split('\n'))
                    if (auto command = controlCommandFromLine(line.toStdString()); command && onControl_)
                        onControl_(*command);
                socket->write("ok\n");
                socket->flush();
                const QStringList urls = parseMessage(*buffer);
                buffer->clear();
                if (!urls.isEmpty() && onURLs_)
                    onURLs_(urls);
                socket->disconnectFromServer();
            });
        }
    });
    return true;
}

} // namespace velmora::linux_backend
