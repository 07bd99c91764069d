#include "platform/linux/xdg/DesktopNotifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace velmora::linux_backend {

void DesktopNotifier::notify(const std::string& summary, const std::string& body)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                       "org.freedesktop.Notifications", "Notify");
    // The body is plain text: servers that read markup would take "<" and "&" in an error for it.
    QString text = QString::fromStdString(body).toHtmlEscaped();
    QVariantMap hints;
    hints.insert("desktop-entry", QString("velmora"));
    call << QString("Velmora") << uint(0) << QString("velmora") << QString::fromStdString(summary) << text
         << QStringList() << hints << int(-1);
    // Nothing waits for the answer (the notification id): the call is sent and forgotten.
    QDBusConnection::sessionBus().send(call);
}

} // namespace velmora::linux_backend
