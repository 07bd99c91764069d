#pragma once

#include "platform/Clock.h"
#include "platform/MainQueue.h"
#include "platform/SerialQueue.h"
#include "platform/WebSocketConnector.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Qt defines `emit` as a macro; keep this header usable next to Qt headers.
#pragma push_macro("emit")
#undef emit

namespace velmora {

/// What a session needs from the platform.
struct StreamingContext {
    std::shared_ptr<platform::WebSocketConnector> webSockets;
    std::shared_ptr<platform::SerialQueueFactory> serialQueues;
    std::shared_ptr<platform::MainQueue> mainQueue;
    std::shared_ptr<platform::Clock> clock;
};

/// One dictation's WebSocket stream to the speech service: audio goes out while the user
/// speaks, interim and final text comes back. Every field changes on the session's own serial
/// queue; callbacks reach the owner on the main queue. A session serves one dictation.
class StreamingSession : public std::enable_shared_from_this<StreamingSession> {
    struct Private {};

public:
    /// Opens the connection. Returns nullptr when the endpoint address cannot be formed or the
    /// context is incomplete; the caller then records without streaming. Main thread.
    static std::shared_ptr<StreamingSession> create(const StreamingContext& context,
                                                    const std::string& apiKey, bool prettify);

    /// The endpoint for `apiKey` and `prettify`, or nothing when the service address has no
    /// WebSocket form.
    static std::optional<std::string> endpointURL(const std::string& apiKey, bool prettify);

    /// Receives the current text on the main thread.
    std::function<void(const std::string& text)> onText;

    /// Queues or sends one audio chunk. Any thread; never blocks.
    void append(std::string chunk);
    /// Sends the stop message and waits for the service's last word. Main thread; returns at
    /// once. `completion` runs later on the main thread with the text and whether the service
    /// ever accepted the stream, exactly once, unless the session is cancelled first.
    void finish(bool voiced, std::function<void(std::string text, bool ok)> completion);
    /// Abandons the stream: closes the connection and calls no completion. Main thread.
    void cancel();

    StreamingSession(Private, const StreamingContext& context);
    ~StreamingSession();
    StreamingSession(const StreamingSession&) = delete;
    StreamingSession& operator=(const StreamingSession&) = delete;

private:
    void send(std::string chunk);
    void sendStop();
    void receive();
    void handle(const std::string& text);
    void emit();
    std::string currentText() const;
    /// One step of the wait that `finish` started; ends it when it is over.
    void poll();
    /// Hands the text to the completion of `finish` and closes the connection.
    void endWait();
    void close();

    // Touched only on `queue` once the session is running.
    std::shared_ptr<platform::SerialQueue> queue;
    std::shared_ptr<platform::WebSocketConnector> webSockets;
    std::shared_ptr<platform::WebSocketTask> task;
    bool ready = false;
    bool dead = false;
    bool stopRequested = false;
    bool stopSent = false;
    bool finalAfterStop = false;
    std::vector<std::string> pending;
    std::vector<std::string> finals;
    std::string partial;

    std::shared_ptr<platform::MainQueue> mainQueue_;
    std::shared_ptr<platform::Clock> clock_;
    bool closed_ = false; // the task has been told to close (on `queue`)
    struct Wait {
        bool voiced = false;
        double start = 0; // the clock when the wait began, not when `finish` was called
        std::function<void(std::string, bool)> completion;
    };
    std::optional<Wait> wait_; // present from `finish` until the completion is posted
    // Set by `cancel` on the main thread at once, so that nothing already on its way to the
    // main queue reaches the owner afterwards.
    std::atomic<bool> cancelled_{false};
};

} // namespace velmora

#pragma pop_macro("emit")
