#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

namespace velmora::linux_backend {

/// The desktop portal's well-known names.
namespace portal {
inline const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
inline const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
inline const QString kSessionInterface = QStringLiteral("org.freedesktop.portal.Session");
/// Response codes of a request: 0 granted, 1 the user cancelled (refused), 2 anything else.
inline constexpr uint kGranted = 0;
inline constexpr uint kCancelled = 1;
} // namespace portal

/// One call of a portal method that answers later through a Request object: the call returns
/// the request's path at once, the outcome comes as that object's `Response` signal. The
/// signal may come before the call's reply, so we subscribe first, on the path the portal will
/// use (`…/request/<our unique name>/<handle_token>`), and move over if it names another one.
/// Deletes itself once it has called back. Main thread.
class PortalRequest : public QObject {
    Q_OBJECT
public:
    struct Outcome {
        /// The portal's response code; kCancelled and others when the call itself failed.
        uint response = 2;
        QVariantMap results;
        /// Why the call failed (empty when the portal answered).
        QString error;
    };
    using Done = std::function<void(const Outcome&)>;

    /// Calls `method` of `interface` on the portal with `arguments`, the last of which must be the
    /// options map: a fresh `handle_token` goes into it. `done` runs once, unless the request is
    /// deleted first (its parent going away, or `abandon`).
    static PortalRequest* send(QDBusConnection bus, const QString& interface, const QString& method,
                               QVariantList arguments, Done done, QObject* parent);
    /// A token unique in this process, for handles and sessions.
    static QString newToken(const char* prefix);
    /// The path a session or request gets for `token`, given our unique name on the bus.
    static QString predictedPath(const QDBusConnection& bus, const char* kind, const QString& token);

    ~PortalRequest() override;

private slots:
    void onResponse(uint response, const QVariantMap& results);
    void onReply(const QDBusMessage& reply);

private:
    PortalRequest(QDBusConnection bus, Done done, QObject* parent);
    void listen(const QString& path);
    void finish(const Outcome& outcome);

    QDBusConnection bus_;
    Done done_;
    QString path_;
    bool finished_ = false;
};

} // namespace velmora::linux_backend
