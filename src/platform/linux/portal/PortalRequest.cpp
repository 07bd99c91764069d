#include "platform/linux/portal/PortalRequest.h"

#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QRandomGenerator>

namespace velmora::linux_backend {

namespace {

const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");

} // namespace

QString PortalRequest::newToken(const char* prefix)
{
    static quint64 counter = 0;
    // The random part keeps two runs of ours (an old one still closing) apart on the same name.
    return QStringLiteral("%1_%2_%3")
        .arg(QString::fromLatin1(prefix))
        .arg(++counter)
        .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
}

QString PortalRequest::predictedPath(const QDBusConnection& bus, const char* kind, const QString& token)
{
    QString sender = bus.baseService();
    if (sender.startsWith(QLatin1Char(':')))
        sender.remove(0, 1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("%1/%2/%3/%4").arg(portal::kPath, QString::fromLatin1(kind), sender, token);
}

PortalRequest::PortalRequest(QDBusConnection bus, Done done, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), done_(std::move(done))
{
}

PortalRequest::~PortalRequest()
{
    if (!path_.isEmpty())
        bus_.disconnect(portal::kService, path_, kRequestInterface, QStringLiteral("Response"), this,
                        SLOT(onResponse(uint, QVariantMap)));
}

PortalRequest* PortalRequest::send(QDBusConnection bus, const QString& interface, const QString& method,
                                   QVariantList arguments, Done done, QObject* parent)
{
    auto* request = new PortalRequest(bus, std::move(done), parent);
    const QString token = newToken("velmora");
    QVariantMap options = arguments.isEmpty() ? QVariantMap() : arguments.takeLast().toMap();
    options.insert(QStringLiteral("handle_token"), token);
    arguments.append(options);
    // Only the portal's own signals count: matched on its current owner, not on any sender.
    request->listen(predictedPath(bus, "request", token));
    QDBusMessage call = QDBusMessage::createMethodCall(portal::kService, portal::kPath, interface, method);
    call.setArguments(arguments);
    // The portal belongs to the desktop session, which starts it: started by us it would bring
    // up every desktop's backends on a session that has none of its own (seconds of work), and
    // then answer from another desktop's. Where it is not running yet, its owners watch for it.
    call.setAutoStartService(false);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), request);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, request, [request, watcher] {
        watcher->deleteLater();
        request->onReply(watcher->reply());
    });
    return request;
}

void PortalRequest::listen(const QString& path)
{
    if (path == path_)
        return;
    if (!path_.isEmpty())
        bus_.disconnect(portal::kService, path_, kRequestInterface, QStringLiteral("Response"), this,
                        SLOT(onResponse(uint, QVariantMap)));
    path_ = path;
    bus_.connect(portal::kService, path_, kRequestInterface, QStringLiteral("Response"), this,
                 SLOT(onResponse(uint, QVariantMap)));
}

void PortalRequest::onReply(const QDBusMessage& reply)
{
    if (finished_)
        return;
    if (reply.type() == QDBusMessage::ErrorMessage) {
        Outcome outcome;
        outcome.error = reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
        finish(outcome);
        return;
    }
    // Frontends before the predictable paths name another request object: follow it.
    if (!reply.arguments().isEmpty()) {
        const auto handle = qvariant_cast<QDBusObjectPath>(reply.arguments().first());
        if (!handle.path().isEmpty())
            listen(handle.path());
    }
}

void PortalRequest::onResponse(uint response, const QVariantMap& results)
{
    Outcome outcome;
    outcome.response = response;
    outcome.results = results;
    finish(outcome);
}

void PortalRequest::finish(const Outcome& outcome)
{
    if (finished_)
        return;
    finished_ = true;
    // The callback may start the next request or delete our parent: run it last, once.
    Done done = std::move(done_);
    deleteLater();
    if (done)
        done(outcome);
}

} // namespace velmora::linux_backend
