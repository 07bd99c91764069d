#pragma once

#include <QObject>
#include <QStringList>

#include <functional>

class QLocalServer;

namespace velmora::linux_backend {

/// One running Velmora per user: the first instance listens on a local socket that only its
/// user can open; a later launch hands its setup links to it and exits.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    /// Links longer than this are not setup links; a peer sending more is cut off.
    static constexpr qsizetype kMaxMessageBytes = 64 * 1024;

    explicit SingleInstance(QString name = defaultName(), QObject* parent = nullptr);
    ~SingleInstance() override;

    /// Tries to reach a running instance and give it `urls` (waiting at most `timeoutMs`).
    /// True: it took them and this process should exit.
    bool handOver(const QStringList& urls, int timeoutMs = 1000);
    /// Becomes the running instance; false when the socket cannot be had.
    bool listen(std::function<void(const QStringList& urls)> onURLs);

    static QString defaultName();
    /// The links of one message: one per line, only of our scheme.
    static QStringList parseMessage(const QByteArray& message);

private:
    QString name_;
    QLocalServer* server_ = nullptr;
    std::function<void(const QStringList&)> onURLs_;
};

} // namespace velmora::linux_backend
