/*
 * Plays the service's part on one WebSocket by following a private copy of the script. A timer
 * sends the ready message, and after that the client's frames drive everything: each is recorded
 * first, then audio is counted and may bring an error, a cut, a partial or the final text, while a
 * stop message may bring the final. Once an error or a cut has happened, frames are still recorded
 * but no longer answered. Records are looked up by id on every change, because they may have been
 * cleared meanwhile.
 */
#include "StreamEndpoint.h"

#include <QTimer>
#include <QWebSocket>

#include <nlohmann/json.hpp>

#include <cmath>

namespace velmora::localservice {

StreamEndpoint::StreamEndpoint(QWebSocket* socket, std::shared_ptr<ServiceState> state,
                               std::uint64_t streamId, ServiceScript script)
    : QObject(socket), socket_(socket), state_(std::move(state)), streamId_(streamId),
      script_(std::move(script))
{
    connect(socket_, &QWebSocket::binaryMessageReceived, this, &StreamEndpoint::onAudio);
    connect(socket_, &QWebSocket::textMessageReceived, this, &StreamEndpoint::onText);
    // Qt signals aboutToClose once when the connection itself closes, and once more when it
    // reads the client's close frame (the service never starts a close itself), taking the
    // client's code then. The two may come in either order, even after the disconnect.
    connect(socket_, &QWebSocket::aboutToClose, this, [this] {
        // When no close frame comes, the count stays at 1 and closeCode stays unset.
        if (++closeSignals_ != 2)
            return;
        const int code = static_cast<int>(socket_->closeCode());
        state_->record([&](ServiceRecords& records) {
            if (auto* stream = records.stream(streamId_))
                stream->closeCode = code;
        });
        state_->say("the client closed the stream with code " + std::to_string(code));
    });
    connect(socket_, &QWebSocket::disconnected, this, [this] {
        state_->record([&](ServiceRecords& records) {
            if (auto* stream = records.stream(streamId_))
                stream->closed = true;
        });
        state_->say("stream ended");
        // Deletes this endpoint too, as a child of the socket, once control is back in the event
        // loop.
        socket_->deleteLater();
    });
    // Even a delay of 0 goes through the event loop, so nothing is sent from inside the
    // constructor. The timer dies with this object.
    if (!script_.neverReady)
        QTimer::singleShot(static_cast<int>(std::lround(script_.readyDelaySeconds * 1000)), this,
                           &StreamEndpoint::sendReady);
}

void StreamEndpoint::sendReady()
{
    sendMessage("ready");
    for (const auto& frame : script_.framesAfterReady)
        sendRaw(frame);
}

void StreamEndpoint::onAudio(const QByteArray& bytes)
{
    note(true, bytes.toStdString());
    if (failed_)
        return;
    ++chunks_;
    // With dropAfterChunks at 3, the first two frames are answered as usual and the third cuts the
    // connection. The cut is tested before the error, so it wins when both fall on the same frame.
    if (script_.dropAfterChunks && chunks_ >= *script_.dropAfterChunks) {
        failed_ = true;
        state_->say("cutting the connection as scripted");
        // abort discards what is still queued, so earlier answers are pushed out first.
        socket_->flush();
        socket_->abort();
        return;
    }
    if (script_.errorAfterChunks && chunks_ >= *script_.errorAfterChunks) {
        failed_ = true;
        sendMessage("error");
        return;
    }
    // With two partials, frame 1 sends the first and frame 2 the second, followed at once by the
    // final under afterPartials. With no partials, the first frame already brings the final;
    // finalSent_ stops later frames from repeating it.
    if (nextPartial_ < script_.partials.size())
        sendMessage("partial", &script_.partials[nextPartial_++]);
    if (nextPartial_ == script_.partials.size() &&
        script_.finalWhen == ServiceScript::FinalWhen::afterPartials)
        sendFinal();
}

void StreamEndpoint::onText(const QString& text)
{
    note(false, text.toStdString());
    // With exceptions off, broken JSON gives a discarded value that is no object, so such text is
    // recorded and otherwise ignored.
    auto message = nlohmann::json::parse(text.toStdString(), nullptr, false);
    const bool stop = message.is_object() && message.size() == 1 && message.value("type", "") == "stop";
    if (stop && !failed_ && script_.finalWhen == ServiceScript::FinalWhen::afterStop)
        sendFinal();
}

void StreamEndpoint::sendFinal()
{
    if (finalSent_)
        return;
    finalSent_ = true;
    sendMessage("final", &script_.transcript);
    state_->say("sent the given transcript as the final text");
}

void StreamEndpoint::sendMessage(const std::string& type, const std::string* text)
{
    nlohmann::json message{{"type", type}};
    if (text)
        message["text"] = *text;
    // The replace handler turns invalid UTF-8 in a scripted text into replacement characters,
    // where the default would throw.
    sendRaw({script_.binaryAnswers, message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)});
}

void StreamEndpoint::sendRaw(const RawFrame& frame)
{
    if (frame.binary)
        socket_->sendBinaryMessage(QByteArray::fromStdString(frame.data));
    else
        socket_->sendTextMessage(QString::fromStdString(frame.data));
}

void StreamEndpoint::note(bool binary, std::string data)
{
    state_->record([&](ServiceRecords& records) {
        if (auto* stream = records.stream(streamId_))
            stream->frames.push_back({binary, std::move(data)});
    });
}

} // namespace velmora::localservice
