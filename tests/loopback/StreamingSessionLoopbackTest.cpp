/*
 * Runs real streaming sessions over a WebSocket to the shared local service, and checks both what
 * the session reports and what the service recorded. Each test sets a script for the service,
 * opens a session, appends audio, and ends it by finishing or cancelling. Text and outcome come
 * back through the main queue, so the test has to spin the event loop to see them. The service's
 * records are awaited by blocking instead.
 */
#include "LoopbackSupport.h"

#include "client/StreamingSession.h"
#include "platform/linux/base/QtMainQueue.h"
#include "platform/linux/base/ThreadSerialQueueFactory.h"
#include "platform/linux/network/QtWebSocketConnector.h"

#include <gtest/gtest.h>

#include <thread>

using namespace velmora;
using localservice::ServiceScript;

namespace {

// Time that stands still: the session's wait can then only end through the stream itself
// (a final after the stop, or a broken connection), never by running out its clock.
class StillClock : public platform::Clock {
public:
    double now() const override { return 100.0; }
};

// Each test gets a new fixture with its own network thread, queue and session, while the service
// is shared by the whole program. The application comes first among the members, and `network` and
// `mainQueue` stand before `context`, whose initializer uses them.
struct StreamingLoopback : ::testing::Test {
    QCoreApplication& app = loopback::app();
    localservice::LocalService& service = loopback::sharedService();
    std::shared_ptr<linux_backend::NetworkThread> network = std::make_shared<linux_backend::NetworkThread>();
    std::shared_ptr<linux_backend::QtMainQueue> mainQueue = std::make_shared<linux_backend::QtMainQueue>();
    StreamingContext context{std::make_shared<linux_backend::QtWebSocketConnector>(network),
                             std::make_shared<linux_backend::ThreadSerialQueueFactory>(), mainQueue,
                             std::make_shared<StillClock>()};
    const std::thread::id mainThread = std::this_thread::get_id();

    std::shared_ptr<StreamingSession> session;
    std::vector<std::string> texts;
    std::optional<std::pair<std::string, bool>> outcome;
    bool offMainThread = false;

    // The helpers below look at streams[0], which is this test's stream only if earlier records
    // are gone.
    void SetUp() override { service.clearRecords(); }

    void open(const std::string& key, bool prettify = true)
    {
        session = StreamingSession::create(context, key, prettify);
        ASSERT_TRUE(session);
        // Collects the texts in order of arrival and remembers whether one ever came off the main
        // thread.
        session->onText = [this](const std::string& text) {
            offMainThread |= std::this_thread::get_id() != mainThread;
            texts.push_back(text);
        };
    }

    void finish(bool voiced)
    {
        session->finish(voiced, [this](std::string text, bool ok) {
            offMainThread |= std::this_thread::get_id() != mainThread;
            outcome.emplace(std::move(text), ok);
        });
        session.reset(); // as the controller does: the wait keeps the session alive
    }

    // Blocks the main thread without running its event loop, so session callbacks queued there
    // wait until the next spin.
    localservice::RecordedStream waitForClosedStream()
    {
        EXPECT_TRUE(service.waitFor([](const auto& r) { return !r.streams.empty() && r.streams[0].closed; },
                                    std::chrono::seconds(10)));
        return service.records().streams.at(0);
    }

    // Waits for the close code itself and not just for `closed`. If none comes, the result is
    // empty and the callers' comparison with 1000 fails.
    std::optional<int> waitForCloseCode()
    {
        service.waitFor([](const auto& r) { return !r.streams.empty() && r.streams[0].closeCode; },
                        std::chrono::seconds(10));
        return service.records().streams.at(0).closeCode;
    }
};

} // namespace

// The full course of a dictation: queued audio, partial texts, stop, final text and a normal
// close.
TEST_F(StreamingLoopback, AudioInOrderThenStopAndTheFinalComesBackOnTheMainThread)
{
    ServiceScript script;
    // The key mixes characters that have a meaning in a URL with a space and a non-ASCII letter,
    // so it matches only if it is escaped on the way out and decoded back unchanged.
    script.acceptedKeys = std::set<std::string>{"kv_a&b=c+d #e/ф"};
    script.readyDelaySeconds = 0.2; // the first chunks wait for "ready"
    script.partials = {"При", "Привет"};
    script.transcript = "Привет, мир";
    service.setScript(script);

    open("kv_a&b=c+d #e/ф");
    std::vector<std::string> chunks;
    for (int i = 0; i < 12; ++i) {
        // Each chunk has its own letter and ends in its number, so a swap, loss or merge shows up.
        // Chunk 10, for instance, is 3200 times 'k' followed by "10", 3202 bytes in all.
        chunks.push_back(std::string(3200, static_cast<char>('a' + i)) + std::to_string(i));
        session->append(chunks.back());
    }
    // Both partials must be in before the stop, otherwise the exact list of texts below would
    // depend on timing.
    ASSERT_TRUE(loopback::spinUntil([&] { return texts.size() >= 2; }));
    finish(true);
    ASSERT_TRUE(loopback::spinUntil([&] { return outcome.has_value(); }));

    EXPECT_EQ(*outcome, (std::pair<std::string, bool>{"Привет, мир", true}));
    // The final text goes to onText as well as to the completion, hence three entries from two
    // partials.
    EXPECT_EQ(texts, (std::vector<std::string>{"При", "Привет", "Привет, мир"}));
    EXPECT_FALSE(offMainThread);

    auto stream = waitForClosedStream();
    EXPECT_TRUE(stream.accepted);
    EXPECT_EQ(stream.apiKey, "kv_a&b=c+d #e/ф");
    EXPECT_EQ(stream.prettify, "true");
    // Twelve binary chunks plus the closing text frame make 13.
    ASSERT_EQ(stream.frames.size(), chunks.size() + 1);
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        EXPECT_TRUE(stream.frames[i].binary);
        EXPECT_TRUE(stream.frames[i].data == chunks[i]) << "chunk " << i << " out of order or changed";
    }
    EXPECT_FALSE(stream.frames.back().binary);
    EXPECT_EQ(stream.frames.back().data, R"({"type":"stop"})");
    // 1000 is the WebSocket code for a normal closure.
    EXPECT_EQ(waitForCloseCode(), 1000);
}

TEST_F(StreamingLoopback, DroppedConnectionEndsTheWaitWithWhatArrived)
{
    ServiceScript script;
    script.partials = {"оборвалось"};
    script.dropAfterChunks = 2;
    // With no final ever sent, only the partial can supply the outcome's text.
    script.finalWhen = ServiceScript::FinalWhen::never;
    service.setScript(script);

    open("kv_any");
    session->append(std::string(320, 'x'));
    ASSERT_TRUE(loopback::spinUntil([&] { return !texts.empty(); }));
    session->append(std::string(320, 'y')); // the service cuts the connection here
    session->append(std::string(320, 'z'));
    // Makes sure the connection is already gone when finish is called, so the test covers a stop
    // that comes after the break.
    waitForClosedStream();
    finish(true);
    ASSERT_TRUE(loopback::spinUntil([&] { return outcome.has_value(); }));
    // A broken connection still counts as ok when some text had arrived; compare the refused key
    // below, which ends empty and not ok.
    EXPECT_EQ(*outcome, (std::pair<std::string, bool>{"оборвалось", true}));
}

TEST_F(StreamingLoopback, RefusedKeyEndsWithNothingAndNotOk)
{
    ServiceScript script;
    script.acceptedKeys = std::set<std::string>{"kv_good"};
    service.setScript(script);

    open("kv_bad");
    session->append(std::string(320, 'x'));
    // Called without waiting for the refusal, so the session has to cope with audio and a stop on
    // a stream that never becomes ready.
    finish(true);
    ASSERT_TRUE(loopback::spinUntil([&] { return outcome.has_value(); }));
    EXPECT_EQ(*outcome, (std::pair<std::string, bool>{"", false}));
    auto records = service.records();
    ASSERT_EQ(records.streams.size(), 1u);
    EXPECT_FALSE(records.streams[0].accepted);
    // The chunk appended above was never recorded by the service.
    EXPECT_TRUE(records.streams[0].frames.empty());
}

TEST_F(StreamingLoopback, OddFramesAreSkippedAndBinaryJsonIsRead)
{
    ServiceScript script;
    script.binaryAnswers = true;
    script.transcript = "итог";
    // Four frames to skip and one to read: bytes that are not valid UTF-8 (2 bytes plus 18 of JSON
    // make the length 20), text that is not JSON, a JSON array instead of an object, and an object
    // without text. The last is a proper partial sent as binary.
    script.framesAfterReady = {{true, std::string("\xff\xfe{\"type\":\"partial\"}", 20)},
                               {false, "not json"},
                               {false, "[\"partial\"]"},
                               {false, R"({"type":"ERROR"})"},
                               {true, R"({"type":"partial","text":" из байтов "})"}};
    service.setScript(script);

    open("kv_any", false);
    ASSERT_TRUE(loopback::spinUntil([&] { return !texts.empty(); }));
    // Finishing as unvoiced still waits for and delivers the final text.
    finish(false);
    ASSERT_TRUE(loopback::spinUntil([&] { return outcome.has_value(); }));
    // The partial arrives without its surrounding spaces, and none of the four skipped frames left
    // an entry.
    EXPECT_EQ(texts, (std::vector<std::string>{"из байтов", "итог"}));
    EXPECT_EQ(*outcome, (std::pair<std::string, bool>{"итог", true}));
    EXPECT_EQ(waitForClosedStream().prettify, "false");
}

TEST_F(StreamingLoopback, CancelClosesNormallyAndNeverCompletes)
{
    ServiceScript script;
    script.partials = {"часть"};
    service.setScript(script);

    open("kv_any");
    session->append(std::string(320, 'x'));
    ASSERT_TRUE(loopback::spinUntil([&] { return !texts.empty(); }));
    bool completed = false;
    // Watches the session without keeping it alive, so the test can tell when the last owner has
    // let go.
    std::weak_ptr<StreamingSession> alive = session;
    session->finish(true, [&](std::string, bool) { completed = true; });
    // Cancelled while the wait begun by finish is still pending; its completion must then stay
    // silent.
    session->cancel();
    session.reset();
    EXPECT_EQ(waitForCloseCode(), 1000);
    // Every step that could still complete holds the session, so once it is gone nothing can.
    ASSERT_TRUE(loopback::spinUntil([&] { return alive.expired(); }));
    EXPECT_FALSE(completed);
}
