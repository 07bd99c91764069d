/*
 * Streams audio over a WebSocket and gathers the recognised text. `create` opens the connection
 * and starts the receive loop; audio, stop requests and incoming messages are then posted to one
 * serial queue, where the transcript and the state flags change without a lock. Chunks wait in
 * `pending` until the service says "ready". `finish` asks for the stop and polls until the stream
 * is over, then `endWait` closes it and delivers the text on the main queue. `cancelled_` is
 * atomic because it is set and read outside the serial queue.
 */
#include "StreamingSession.h"

#include "PercentEncoding.h"
#include "ServiceAddress.h"
#include "config/Utf8Text.h"

#include <nlohmann/json.hpp>

#include <utility>

namespace velmora {
namespace {

constexpr const char* kQueueLabel = "app.velmora.ws";
constexpr const char* kStopMessage = R"({"type":"stop"})";
constexpr int kNormalClosure = 1000;
constexpr double kPollInterval = 0.05;
// Counted from the moment `finish` runs on the queue, not from the last message.
constexpr double kQuietAfter = 0.9;
constexpr double kLongestWait = 5.0;

} // namespace

std::optional<std::string> StreamingSession::endpointURL(const std::string& apiKey, bool prettify)
{
    auto base = ServiceAddress::webSocketBase();
    if (!base)
        return std::nullopt;
    // Without the encoding, a key such as "a&b" would end at the "&"; it is sent as "a%26b".
    return *base + "/ws/asr?apiKey=" + PercentEncoding::queryValue(apiKey) +
           "&prettify=" + (prettify ? "true" : "false");
}

std::shared_ptr<StreamingSession> StreamingSession::create(const StreamingContext& context,
                                                           const std::string& apiKey, bool prettify)
{
    // Checked before construction, because the constructor already uses `serialQueues`.
    if (!context.webSockets || !context.serialQueues || !context.mainQueue || !context.clock)
        return nullptr;
    auto url = endpointURL(apiKey, prettify);
    if (!url)
        return nullptr;
    auto session = std::make_shared<StreamingSession>(Private{}, context);
    session->task = context.webSockets->webSocketTask(*url);
    if (!session->task)
        return nullptr;
    session->task->resume();
    // Cannot move into the constructor: `receive` needs `weak_from_this`, which works only once a
    // shared pointer owns the session.
    session->receive();
    return session;
}

StreamingSession::StreamingSession(Private, const StreamingContext& context)
    : queue(context.serialQueues->makeSerialQueue(kQueueLabel)), webSockets(context.webSockets),
      mainQueue_(context.mainQueue), clock_(context.clock)
{
}

StreamingSession::~StreamingSession()
{
    // An owner that lets go without finishing or cancelling must not leave the connection open.
    if (task && !closed_)
        task->cancel(kNormalClosure);
}

void StreamingSession::append(std::string chunk)
{
    std::weak_ptr<StreamingSession> weak = weak_from_this();
    // The serial queue keeps chunks in the order of the `append` calls.
    queue->post([weak, chunk = std::move(chunk)]() mutable {
        auto self = weak.lock();
        if (!self || self->dead)
            return;
        if (self->ready)
            self->send(std::move(chunk));
        else
            self->pending.push_back(std::move(chunk));
    });
}

void StreamingSession::finish(bool voiced, std::function<void(std::string text, bool ok)> completion)
{
    // Holds the session strongly: the owner lets go after this call, and the wait must run on.
    auto self = shared_from_this();
    queue->post([self, voiced, completion = std::move(completion)]() mutable {
        self->stopRequested = true;
        // Before "ready" only the request is noted; `handle` sends the stop later, behind the
        // waiting audio.
        if (self->ready)
            self->sendStop();
        // Monotonic: a wall-clock jump must neither cut nor stretch the wait.
        self->wait_ = Wait{voiced, self->clock_->now(), std::move(completion)};
        // The first check comes at once, so a stream that is already dead completes without
        // waiting.
        self->poll();
    });
}

void StreamingSession::cancel()
{
    // Set here rather than on the queue, so that text already posted to the main queue is dropped
    // as well.
    cancelled_.store(true);
    auto self = shared_from_this();
    queue->post([self] {
        self->dead = true;
        self->close();
    });
}

void StreamingSession::send(std::string chunk)
{
    std::weak_ptr<StreamingSession> weak = weak_from_this();
    // The callback may come on another thread, so it only posts; `dead` is changed on the serial
    // queue.
    task->send({platform::WebSocketMessage::Kind::binary, std::move(chunk)},
               [weak](std::optional<platform::PlatformError> error) {
                   if (!error)
                       return;
                   if (auto self = weak.lock())
                       self->queue->post([weak] {
                           if (auto session = weak.lock())
                               session->dead = true;
                       });
               });
}

void StreamingSession::sendStop()
{
    if (stopSent || dead)
        return;
    // Also lets `handle` tell a final that follows the stop from an earlier one.
    stopSent = true;
    // A lost stop message only means the wait ends another way.
    task->send({platform::WebSocketMessage::Kind::text, kStopMessage},
               [](std::optional<platform::PlatformError>) {});
}

void StreamingSession::receive()
{
    std::weak_ptr<StreamingSession> weak = weak_from_this();
    task->receive([weak](platform::WebSocketReceiveResult result) {
        auto self = weak.lock();
        if (!self)
            return;
        if (result.error) {
            // The loop ends here: after a cancel or a dropped connection nothing more arrives.
            self->queue->post([weak] {
                if (auto session = weak.lock())
                    session->dead = true;
            });
            return;
        }
        auto& message = result.message;
        // Binary messages are read as text when they are valid UTF-8. Others are skipped, but the
        // loop goes on.
        const bool readable =
            message.kind == platform::WebSocketMessage::Kind::text ||
            (message.kind == platform::WebSocketMessage::Kind::binary && Utf8Text::isValid(message.data));
        if (readable)
            self->queue->post([weak, text = std::move(message.data)] {
                if (auto session = weak.lock())
                    session->handle(text);
            });
        // One `receive` delivers one message, so it has to be asked for again each time. This
        // follows the post above, which keeps messages in order.
        self->receive();
    });
}

void StreamingSession::handle(const std::string& text)
{
    auto json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!json.is_object())
        return;
    auto type = json.find("type");
    if (type == json.end() || !type->is_string())
        return;
    // A missing or non-string `text` counts as empty.
    auto member = [&json] {
        auto found = json.find("text");
        return found != json.end() && found->is_string() ? found->get<std::string>() : std::string();
    };

    const auto& kind = type->get_ref<const std::string&>();
    if (kind == "ready") {
        ready = true;
        // Audio of an abandoned or broken stream stays here.
        if (!dead)
            for (auto& chunk : pending)
                send(std::move(chunk));
        // Waiting audio goes out before the stop below; the other way round, the service would be
        // told to stop before hearing it.
        pending.clear();
        if (stopRequested)
            sendStop();
    } else if (kind == "partial") {
        // Each partial replaces the one before it, while finals accumulate.
        partial = Utf8Text::trimmed(member());
        emit();
    } else if (kind == "final") {
        auto finalText = Utf8Text::trimmed(member());
        if (!finalText.empty())
            finals.push_back(std::move(finalText));
        // The final takes the place of the partial; keeping both would show the same words twice.
        partial.clear();
        if (stopSent)
            finalAfterStop = true;
        emit();
        // The service's last word: the text is complete now, not at the next poll step.
        if (finalAfterStop && wait_)
            endWait();
    } else if (kind == "error") {
        // A running wait ends at its next poll with the text gathered so far.
        dead = true;
    }
}

void StreamingSession::emit()
{
    std::weak_ptr<StreamingSession> weak = weak_from_this();
    // The text is put together here, on the serial queue, so the main queue never touches `finals`
    // or `partial`.
    mainQueue_->post([weak, text = currentText()] {
        auto self = weak.lock();
        if (self && !self->cancelled_.load() && self->onText)
            self->onText(text);
    });
}

// Finals "one two" and "three" with the partial "four" give "one two three four"; an empty partial
// adds no trailing space.
std::string StreamingSession::currentText() const
{
    std::string text;
    auto add = [&text](const std::string& piece) {
        if (piece.empty())
            return;
        if (!text.empty())
            text += ' ';
        text += piece;
    };
    for (const auto& piece : finals)
        add(piece);
    add(partial);
    return text;
}

void StreamingSession::poll()
{
    if (cancelled_.load())
        return; // abandoned while waiting: the owner wants no answer
    if (!wait_)
        return; // the wait already ended on the final after the stop
    const double elapsed = clock_->now() - wait_->start;
    // With no final and no open partial, an unvoiced recording ends just after 0.9, while a voiced
    // one waits on, up to 5.0. An unfinished partial also holds the wait open.
    const bool quiet = partial.empty() && elapsed > kQuietAfter && (!wait_->voiced || !finals.empty());
    const bool over = dead || quiet || finalAfterStop || elapsed > kLongestWait;
    if (over) {
        endWait();
        return;
    }
    auto self = shared_from_this();
    // The strong pointer keeps the session alive between polls; the chain breaks when the wait
    // ends or the session is cancelled.
    queue->postDelayed(kPollInterval, [self] { self->poll(); });
}

void StreamingSession::endWait()
{
    auto completion = std::move(wait_->completion);
    // A poll already scheduled then finds no wait and returns, so the completion is not posted
    // twice.
    wait_.reset();
    // Tells that the service had become ready, not that any text was recognised.
    const bool ok = ready;
    dead = true;
    close();
    auto self = shared_from_this();
    mainQueue_->post([self, text = currentText(), ok, completion = std::move(completion)] {
        // Checked again on the main queue, since `cancel` may come after this was posted.
        if (!self->cancelled_.load())
            completion(text, ok);
    });
}

void StreamingSession::close()
{
    // `cancel`, `endWait` and the destructor may each want to close; `closed_` lets only the first
    // reach the task.
    if (closed_ || !task)
        return;
    closed_ = true;
    task->cancel(kNormalClosure);
}

} // namespace velmora
