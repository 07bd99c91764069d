/*
 * Sends a single Notify call over the session bus and reports whether the server answered it.
 */
#include "platform/linux/qt/DesktopNotification.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace velmora::linux_backend {

bool sendDesktopNotification(const QString& summary, const QString& body, int timeoutMs)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call =
        QDBusMessage::createMethodCall("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                       "org.freedesktop.Notifications", "Notify");
    // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout (server's).
    call << QString("Velmora") << uint(0) << QString("velmora") << summary << body << QStringList()
         << QVariantMap() << int(-1);
    // Blocks the calling thread until a reply, an error or the timeout; an expired wait comes back
    // as an error message, which the type check below turns into false.
    const QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

} // namespace velmora::linux_backend
