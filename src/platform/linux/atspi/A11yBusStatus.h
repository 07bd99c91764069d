#pragma once

#include <QDBusPendingCallWatcher>
#include <QObject>
#include <QVariantMap>

#include <memory>

class QDBusServiceWatcher;

namespace velmora::linux_backend {

/// The accessibility bus's `org.a11y.Status` `IsEnabled`, followed by its change signal rather
/// than asked for: the trust check runs every couple of seconds and with every menu, and a
/// blocking D-Bus call there would freeze the hotkey whenever the session bus is slow. The
/// value is asked for once (asynchronously) at start, again when the bus's owner changes, and
/// otherwise taken from `PropertiesChanged`. Main thread (Qt's event loop delivers the answers).
class A11yBusStatus : public QObject {
    Q_OBJECT
public:
    /// Does nothing without a session bus: `enabled` is then false.
    A11yBusStatus();
    ~A11yBusStatus() override;

    /// The last known value. Until the first answer has come, waits for it once, at most the
    /// call's time-out (the application asks at start, before the user can press anything).
    bool enabled();
    /// Asks the bus to switch accessibility on; the change signal brings the new value.
    void enable();

    /// Time-out of a call to the bus.
    static constexpr int kCallTimeoutMs = 300;

private slots:
    void onPropertiesChanged(const QString& interface, const QVariantMap& changed,
                             const QStringList& invalidated);
    void onOwnerChanged(const QString& service, const QString& oldOwner, const QString& newOwner);

private:
    void ask();

    bool bus_ = false;
    bool enabled_ = false;
    std::unique_ptr<QDBusPendingCallWatcher> pending_;
    QDBusServiceWatcher* owner_ = nullptr;
};

} // namespace velmora::linux_backend
