#pragma once

#include "platform/linux/desktop/ControlCommand.h"

#include <QObject>
#include <QStringList>

#include <functional>

class QLocalServer;

namespace velmora::linux_backend {

/// One running Velmora per user: the first instance listens on a local socket that only its
/// user can open; a later launch hands its setup links to it and exits.
///
/// The hand-over is line based: the launch sends one link per line and an empty line, the
/// running instance answers "ok" once it has read them all, or "too-long" when the message
/// is over the limit. The same socket carries the control commands of compositor key
/// bindings, one "control <name>" line each, answered "ok" once they have acted.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    /// The most one launch may hand over, links and line breaks together: room for a link of
    /// a megabyte and more. A peer sending more is answered "too-long" and cut off.
    static constexpr qsizetype kMaxMessageBytes = 2 * 1024 * 1024;

    enum class HandOver {
        /// Nobody is running: this process becomes the instance.
        noInstance,
        /// The running instance took the links.
        delivered,
        /// The links are over `kMaxMessageBytes`; the running instance would not take them.
        tooLong,
        /// An instance is there but did not take the links in time.
        unanswered,
    };

    explicit SingleInstance(QString name = defaultName(), QObject* parent = nullptr);
    ~SingleInstance() override;

    /// Tries to reach a running instance and give it `urls` (waiting at most `timeoutMs` for
    /// each step). Only `noInstance` lets this process go on as the application.
    HandOver handOver(const QStringList& urls, int timeoutMs = 3000);
    /// Becomes the running instance; false when the socket cannot be had.
    bool listen(std::function<void(const QStringList& urls)> onURLs);
    /// Called for every control command a peer sends, before the peer gets its answer.
    void setControlHandler(std::function<void(ControlCommand)> onControl)
    {
        onControl_ = std::move(onControl);
    }

    static QString defaultName();
    /// The file system path of the socket a name stands for (a bare name lives in the temp folder).
    static QString socketPath(const QString& name);
    /// The links of one message: one per line, only of our scheme.
    static QStringList parseMessage(const QByteArray& message);

private:
    QString name_;
    QLocalServer* server_ = nullptr;
    std::function<void(const QStringList&)> onURLs_;
    std::function<void(ControlCommand)> onControl_;
};

} // namespace velmora::linux_backend
