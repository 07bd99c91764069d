#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

class QDBusServiceWatcher;

namespace velmora::linux_backend {

/// Whether the desktop hosts our tray icon, now and whenever that changes. Qt puts the icon
/// on a StatusNotifier host when one is registered at the icon's creation, and into an XEmbed
/// tray otherwise, and keeps that choice: the watch follows the one Qt made. StatusNotifier
/// hosts are followed by bus signals; the XEmbed tray's selection is asked every few seconds
/// (one X round trip). A missing host is reported only after a grace period, as hosts often
/// start together with the session.
class TrayHostWatch : public QObject {
    Q_OBJECT
public:
    explicit TrayHostWatch(QObject* parent = nullptr);

    bool available() const { return available_; }
    /// Runs on the main thread with the new answer at each change.
    std::function<void(bool)> onChange;

    static constexpr int kGraceMs = 3000;
    static constexpr int kPollMs = 2000;

private slots:
    void hostSignal();

private:
    bool hostPresent();
    void check();
    static bool statusNotifierHostRegistered();
    static bool xembedTrayPresent();

    bool usesStatusNotifier_ = false;
    bool statusNotifierHost_ = false;
    bool available_ = true;
    bool seenOnce_ = false;
    QTimer poll_;
    QTimer grace_;
    QDBusServiceWatcher* watcher_ = nullptr;
};

} // namespace velmora::linux_backend
