/*
 * Caches one D-Bus property in `enabled_`, so that reading it seldom needs a call. `ask` sends an
 * asynchronous Get held in `pending_`; its answer is taken either by the finished handler or by
 * `enabled`, whichever comes first, and `pending_` is then null. Change signals and owner changes
 * overwrite the value or start a new Get. `enable` only sends a Set and leaves the cached value
 * alone.
 */
#include "platform/linux/atspi/A11yBusStatus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

namespace velmora::linux_backend {

namespace {
const QString kService = QStringLiteral("org.a11y.Bus");
const QString kPath = QStringLiteral("/org/a11y/bus");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kStatus = QStringLiteral("org.a11y.Status");
const QString kIsEnabled = QStringLiteral("IsEnabled");
} // namespace

A11yBusStatus::A11yBusStatus()
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    bus_ = true;
    // Subscribed before `ask` below, so that a change made while the first Get is under way is not
    // missed.
    bus.connect(kService, kPath, kProperties, QStringLiteral("PropertiesChanged"), this,
                SLOT(onPropertiesChanged(QString, QVariantMap, QStringList)));
    // A launcher that starts (or restarts) after us has its own value.
    owner_ = new QDBusServiceWatcher(kService, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(owner_, &QDBusServiceWatcher::serviceOwnerChanged, this, &A11yBusStatus::onOwnerChanged);
    ask();
}

A11yBusStatus::~A11yBusStatus() = default;

void A11yBusStatus::ask()
{
    QDBusMessage get = QDBusMessage::createMethodCall(kService, kPath, kProperties, QStringLiteral("Get"));
    get << kStatus << kIsEnabled;
    pending_ = std::make_unique<QDBusPendingCallWatcher>(
        QDBusConnection::sessionBus().asyncCall(get, kCallTimeoutMs));
    connect(pending_.get(), &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        // `enabled` may have taken this answer already, leaving the watcher alive until its
        // deferred deletion; its late signal must not touch a newer request.
        if (call != pending_.get())
            return;
        const QDBusPendingReply<QDBusVariant> reply = *call;
        // An error or a time-out counts as switched off.
        enabled_ = reply.isValid() && reply.value().variant().toBool();
        // Not deleted here, as the watcher is still emitting the signal that runs this handler.
        pending_.release()->deleteLater();
    });
}

bool A11yBusStatus::enabled()
{
    // Every new request, also one after an owner change, can make the next call wait, up to 300
    // ms.
    if (pending_ && !pending_->isFinished())
        pending_->waitForFinished();
    // waitForFinished does not run the finished handler; read the answer here.
    if (pending_ && pending_->isFinished()) {
        const QDBusPendingReply<QDBusVariant> reply = *pending_;
        enabled_ = reply.isValid() && reply.value().variant().toBool();
        pending_.release()->deleteLater();
    }
    return bus_ && enabled_;
}

void A11yBusStatus::enable()
{
    if (!bus_)
        return;
    QDBusMessage set = QDBusMessage::createMethodCall(kService, kPath, kProperties, QStringLiteral("Set"));
    set << kStatus << kIsEnabled << QVariant::fromValue(QDBusVariant(true));
    // Nobody waits for the answer: the launcher announces the change.
    QDBusConnection::sessionBus().asyncCall(set, kCallTimeoutMs);
}

void A11yBusStatus::onPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                        const QStringList& invalidated)
{
    if (interface != kStatus)
        return;
    if (changed.contains(kIsEnabled)) {
        // Destroying the watcher also drops its handler, so the older answer cannot overwrite this
        // value.
        pending_.reset(); // a newer value than the one asked for
        enabled_ = changed.value(kIsEnabled).toBool();
    } else if (invalidated.contains(kIsEnabled)) {
        // The signal named the property without its value.
        ask();
    }
}

void A11yBusStatus::onOwnerChanged(const QString&, const QString&, const QString& newOwner)
{
    // An empty new owner means the service has left the bus: nobody could answer a Get.
    if (newOwner.isEmpty()) {
        pending_.reset();
        enabled_ = false;
        return;
    }
    ask();
}

} // namespace velmora::linux_backend
