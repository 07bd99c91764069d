#pragma once

#include "ServiceScript.h"
#include "ServiceState.h"

#include <QObject>

#include <memory>

class QWebSocket;

namespace velmora::localservice {

/// The service's side of one accepted streaming connection: says "ready", answers audio with
/// the scripted partials, the final and any odd frames, and records what the client sends.
/// Lives as a child of its socket, on the service thread.
class StreamEndpoint : public QObject {
public:
    StreamEndpoint(QWebSocket* socket, std::shared_ptr<ServiceState> state, std::uint64_t streamId,
                   ServiceScript script);

private:
    void sendReady();
    void onAudio(const QByteArray& bytes);
    void onText(const QString& text);
    void sendMessage(const std::string& type, const std::string* text = nullptr);
    void sendFinal();
    void sendRaw(const RawFrame& frame);
    void note(bool binary, std::string data);

    QWebSocket* socket_;
    std::shared_ptr<ServiceState> state_;
    std::uint64_t streamId_;
    ServiceScript script_;
    int chunks_ = 0;
    std::size_t nextPartial_ = 0;
    bool finalSent_ = false;
    bool failed_ = false; // sent "error" or cut the connection
    int closeSignals_ = 0;
};

} // namespace velmora::localservice
