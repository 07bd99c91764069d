// A stand-in for the desktop's notification service on the session bus: it takes the name
// org.freedesktop.Notifications, prints "ready" once it owns it, then one line per
// notification ("<summary>\t<body>") on standard output.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <cstdio>

class Notifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public slots:
    uint Notify(const QString&, uint, const QString&, const QString& summary, const QString& body,
                const QStringList&, const QVariantMap&, int)
    {
        std::printf("%s\t%s\n", summary.toUtf8().constData(), body.toUtf8().constData());
        std::fflush(stdout);
        return ++count_;
    }
    QStringList GetCapabilities() { return {"body"}; }
    QString GetServerInformation(QString& vendor, QString& version, QString& spec)
    {
        vendor = "test";
        version = "1";
        spec = "1.2";
        return "velmora-test-notifications";
    }

private:
    uint count_ = 0;
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Notifications service;
    auto bus = QDBusConnection::sessionBus();
    if (!bus.registerObject("/org/freedesktop/Notifications", &service, QDBusConnection::ExportAllSlots) ||
        !bus.registerService("org.freedesktop.Notifications")) {
        std::fprintf(stderr, "notification_server: cannot take the name on the session bus\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

#include "notification_server.moc"
