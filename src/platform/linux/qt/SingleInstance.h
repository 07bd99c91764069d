#pragma once

#include "platform/linux/desktop/ControlCommand.h"
#include "platform/linux/desktop/InstanceChannel.h"

#include <QObject>
#include <QStringList>

#include <functional>

class QLocalServer;
class QLocalSocket;

namespace velmora::linux_backend {

/// The running instance's side of the single-instance socket (see InstanceChannel.h for the
/// place, the lock and the framing). Only the lock's holder listens: it alone removes a socket
/// left in the place and makes its own. Peers of another user are cut off unheard.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    /// The most one launch may hand over, links and framing together.
    static constexpr qsizetype kMaxMessageBytes = qsizetype(kMaxRequestBytes);

    enum class HandOver {
        /// Nobody holds the lock (nor listens).
        noInstance,
        /// The running instance took the links.
        delivered,
        /// The links are over `kMaxMessageBytes`; the running instance would not take them.
        tooLong,
        /// An instance is there but did not take the links in time.
        unanswered,
        /// A link holds control characters: refused as broken.
        brokenLink,
        /// The socket is another user's: nothing was sent.
        foreignPeer,
    };

    explicit SingleInstance(InstancePlace place, QObject* parent = nullptr);
    /// A socket path of one's own choosing, its lock file beside it (tests).
    explicit SingleInstance(const QString& socketPath, QObject* parent = nullptr);
    ~SingleInstance() override;

    /// Gives `urls` to the instance listening in the place (at most `timeoutMs` per step);
    /// `noInstance` when nobody listens. Takes no lock and removes nothing.
    HandOver handOver(const QStringList& urls, int timeoutMs = 3000);

    /// Becomes the running instance: with `lock` (taken by `claimOrHandOver`) or, when it holds
    /// nothing, by taking the lock here. False when another process holds the lock or the
    /// socket cannot be made.
    bool listen(std::function<void(const QStringList& urls)> onURLs, InstanceLock lock = {});
    /// Called for every control command a peer sends, before the peer gets its answer, with how
    /// long before sending the peer began where it says.
    void setControlHandler(std::function<void(ControlCommand, std::optional<double> launchAge)> onControl)
    {
        onControl_ = std::move(onControl);
    }
    /// Called when a launch with nothing to hand over asks to see the application.
    void setShowHandler(std::function<void()> onShow) { onShow_ = std::move(onShow); }
    /// Called when a peer's link holds control characters (the whole request is refused).
    void setBrokenLinkHandler(std::function<void()> onBroken) { onBroken_ = std::move(onBroken); }

    const InstancePlace& place() const { return place_; }

private:
    void serve(QLocalSocket* socket);

    InstancePlace place_;
    InstanceLock lock_;
    QLocalServer* server_ = nullptr;
    std::function<void(const QStringList&)> onURLs_;
    std::function<void(ControlCommand, std::optional<double>)> onControl_;
    std::function<void()> onShow_;
    std::function<void()> onBroken_;
};

} // namespace velmora::linux_backend
