#include "platform/linux/qt/SingleInstance.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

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

bool SingleInstance::handOver(const QStringList& urls, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    // The running instance answers once it has read everything, so a link is never lost to
    // this process exiting too early.
    socket.write(urls.join('\n').toUtf8() + "\n\n");
    socket.flush();
    if (!socket.waitForReadyRead(timeoutMs))
        return false;
    return socket.readAll().startsWith("ok");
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
            connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
                QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
                if (buffer.size() > kMaxMessageBytes) {
                    socket->abort();
                    return;
                }
                socket->setProperty("buffer", buffer);
                if (!buffer.endsWith("\n\n"))
                    return;
                socket->write("ok\n");
                socket->flush();
                const QStringList urls = parseMessage(buffer);
                if (!urls.isEmpty() && onURLs_)
                    onURLs_(urls);
                socket->disconnectFromServer();
            });
        }
    });
    return true;
}

} // namespace velmora::linux_backend
