/*
 * Drives a streaming session against a simulated socket and a virtual clock. A test pushes server
 * messages into the socket task, runs the work that is due, and then checks the frames sent, the
 * texts reported and the completion. The session buffers audio until "ready", sends a stop on
 * finish, and then waits for a final text within a time limit. Pushing or appending only queues
 * work, so nothing can be observed until the clock runs it; the helpers in the fixture do both
 * steps.
 */
#include "client/StreamingSession.h"
#include "client/ServiceAddress.h"
#include "platform/sim/SimMainQueue.h"
#include "platform/sim/SimSerialQueueFactory.h"
#include "platform/sim/SimWebSocketConnector.h"
#include "platform/sim/VirtualClock.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace velmora;
using Kind = platform::WebSocketMessage::Kind;

namespace {

const std::string kStop = R"({"type":"stop"})";

// The text goes into the JSON unescaped, so callers must escape it themselves: a C++ "\\n" arrives
// as the JSON escape for a line break.
std::string partialMessage(const std::string& text)
{
    return R"({"type":"partial","text":")" + text + "\"}";
}
std::string finalMessage(const std::string& text)
{
    return R"({"type":"final","text":")" + text + "\"}";
}
const std::string kReady = R"({"type":"ready"})";

struct SessionTest : ::testing::Test {
    std::shared_ptr<sim::VirtualClock> clock = std::make_shared<sim::VirtualClock>();
    std::shared_ptr<sim::SimWebSocketConnector> sockets = std::make_shared<sim::SimWebSocketConnector>(clock);
    std::shared_ptr<sim::SimSerialQueueFactory> queues = std::make_shared<sim::SimSerialQueueFactory>(clock);
    std::shared_ptr<sim::SimMainQueue> mainQueue = std::make_shared<sim::SimMainQueue>(clock);
    // Built from the four members above, so it has to be declared after them.
    StreamingContext context{sockets, queues, mainQueue, clock};

    std::shared_ptr<StreamingSession> session;
    std::shared_ptr<sim::SimWebSocketTask> task;
    std::vector<std::string> texts;
    // A list and not a single value, so that a second completion would be noticed.
    std::vector<std::pair<std::string, bool>> completions;
    std::optional<double> completedAt;

    // Also called again inside loops to get a fresh session and task. It does not clear the
    // recorded texts and completions, so those loops clear the completions themselves.
    void SetUp() override
    {
        session = StreamingSession::create(context, "kv_key", true);
        ASSERT_TRUE(session);
        session->onText = [this](const std::string& text) { texts.push_back(text); };
        task = sockets->lastTask();
        // Lets the work queued by the creation run, so tests start with the session already
        // listening.
        clock->runDue();
    }

    void say(const std::string& message)
    {
        task->pushText(message);
        clock->runDue();
    }
    void append(const std::string& chunk)
    {
        session->append(chunk);
        clock->runDue();
    }
    // Records the virtual time of the completion as well, which lets tests measure how long the
    // wait lasted.
    void finish(bool voiced)
    {
        session->finish(voiced, [this](std::string text, bool ok) {
            completions.emplace_back(std::move(text), ok);
            completedAt = clock->now();
        });
        clock->runDue();
    }

    // What went out, binary frames as they are and text frames marked.
    std::vector<std::string> wire() const
    {
        std::vector<std::string> out;
        // The mark keeps a stop sent as a binary frame from passing for the text frame the tests
        // expect.
        for (const auto& m : task->sent())
            out.push_back(m.kind == Kind::text ? "text:" + m.data : m.data);
        return out;
    }
};

} // namespace

TEST_F(SessionTest, OpensTheEndpointOnItsOwnQueueAndWaitsForMessages)
{
    auto base = ServiceAddress::webSocketBase();
    ASSERT_TRUE(base);
    EXPECT_EQ(task->url(), *base + "/ws/asr?apiKey=kv_key&prettify=true");
    EXPECT_TRUE(task->resumed());
    // Exactly one receive is pending: none would leave the session deaf.
    EXPECT_EQ(task->waitingReceives(), 1u);
    EXPECT_EQ(queues->labels(), std::vector<std::string>{"app.velmora.ws"});
}

TEST(StreamingSessionEndpoint, KeyTravelsAsOneIntactQueryValue)
{
    // Letters, digits and "-._~" stay as they are, and the rest is percent-encoded byte by byte in
    // UTF-8. An unescaped "&" or "#" would cut the key short, and a bare "+" could be read as a
    // space.
    const std::pair<std::string, std::string> cases[] = {
        {"kv_AZaz09-._~", "kv_AZaz09-._~"},
        {"a&b=c", "a%26b%3Dc"},
        {"a+b c#d", "a%2Bb%20c%23d"},
        {"ключ/?%", "%D0%BA%D0%BB%D1%8E%D1%87%2F%3F%25"},
    };
    for (const auto& [key, encoded] : cases) {
        auto url = StreamingSession::endpointURL(key, false);
        ASSERT_TRUE(url);
        EXPECT_EQ(url->substr(url->find("/ws/asr")), "/ws/asr?apiKey=" + encoded + "&prettify=false") << key;
    }
}

TEST(StreamingSessionCreate, NoSessionWithoutAConnection)
{
    auto clock = std::make_shared<sim::VirtualClock>();
    auto sockets = std::make_shared<sim::SimWebSocketConnector>(clock);
    // Two separate causes are tried: a connector that refuses the address, and below no connector
    // at all. Both must give a null session, which callers have to check for.
    sockets->refuseAddresses(true);
    StreamingContext context{sockets, std::make_shared<sim::SimSerialQueueFactory>(clock),
                             std::make_shared<sim::SimMainQueue>(clock), clock};
    EXPECT_EQ(StreamingSession::create(context, "kv_key", true), nullptr);
    context.webSockets = nullptr;
    EXPECT_EQ(StreamingSession::create(context, "kv_key", true), nullptr);
}

TEST_F(SessionTest, ChunksBeforeReadyGoOutInOrderRightAfterIt)
{
    append("c1");
    append("c2");
    append("c3");
    // The chunks have been processed by now, as append runs the due work, so an empty wire means
    // they are being held back.
    EXPECT_TRUE(wire().empty());
    say(kReady);
    append("c4");
    EXPECT_EQ(wire(), (std::vector<std::string>{"c1", "c2", "c3", "c4"}));
    for (const auto& m : task->sent())
        EXPECT_EQ(m.kind, Kind::binary);
}

TEST_F(SessionTest, FinishBeforeReadySendsTheStopRightAfterTheBufferedAudio)
{
    append("c1");
    append("c2");
    finish(true);
    EXPECT_TRUE(wire().empty());
    // "ready" releases the buffer first and the stop after it. Sent the other way round, the stop
    // would precede audio that belongs to the recording.
    say(kReady);
    EXPECT_EQ(wire(), (std::vector<std::string>{"c1", "c2", "text:" + kStop}));
    EXPECT_EQ(kStop.size(), 15u);
    say(kReady); // a repeated "ready" sends no second stop
    EXPECT_EQ(wire().size(), 3u);

    say(finalMessage("готово"));
    clock->advance(0.05);
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_EQ(completions[0], (std::pair<std::string, bool>{"готово", true}));
    EXPECT_EQ(task->cancelCodes(), std::vector<int>{1000});
}

TEST_F(SessionTest, PartialsAreReplacedAndFinalsAccumulate)
{
    say(kReady);
    say(partialMessage("P1"));
    say(partialMessage("P2"));
    say(finalMessage("F"));
    EXPECT_EQ(texts, (std::vector<std::string>{"P1", "P2", "F"}));
    say(finalMessage(" B\\n"));
    say(partialMessage("\\tC  "));
    // The pieces are "F", " B" with a line break, and a tab with "C" and two spaces. Each is
    // trimmed and they are joined by single spaces, with the current partial placed after the
    // finals.
    EXPECT_EQ(texts.back(), "F B C");
}

TEST_F(SessionTest, BlankFinalClearsThePartialAndStillEmits)
{
    say(kReady);
    say(partialMessage("почти"));
    // The blanks include a no-break space and an ideographic space, so trimming only ASCII
    // whitespace would leave text behind. The owner still needs the empty text to remove the
    // partial it was shown.
    say(R"({"type":"final","text":" \u00a0\n\t\u3000 "})");
    EXPECT_EQ(texts, (std::vector<std::string>{"почти", ""}));
}

TEST_F(SessionTest, BinaryFrameIsReadLikeTextAndMalformedFramesAreIgnored)
{
    say(kReady);
    task->pushBinary(partialMessage("из байтов"));
    clock->runDue();
    EXPECT_EQ(texts, std::vector<std::string>{"из байтов"});

    // Type names are case-sensitive: "ERROR" is ignored here, while "error" in lower case ends the
    // stream in a later test.
    const std::string ignored[] = {
        "not json",
        "[1,2]",
        R"("partial")",
        R"({"text":"x"})",
        R"({"type":5,"text":"x"})",
        R"({"type":"ERROR"})",
        R"({"type":"Partial","text":"x"})",
        R"({"type":"unknown","text":"x"})",
        std::string("{\"type\":\"partial\",\"text\":\"\xff\xfe\"}"),
    };
    // Each frame is sent both ways, since the frame kind must not change how the content is
    // judged.
    for (const auto& frame : ignored) {
        task->pushText(frame);
        task->pushBinary(frame);
    }
    task->pushBinary(std::string("\xc0\xaf", 2)); // overlong: not UTF-8
    clock->runDue();
    EXPECT_EQ(texts.size(), 1u);

    // None of them ended the session: audio still goes out.
    append("c1");
    EXPECT_EQ(wire(), std::vector<std::string>{"c1"});
    // A text member that is not a string counts as empty.
    say(R"({"type":"partial","text":7})");
    EXPECT_EQ(texts.back(), "");
}

TEST_F(SessionTest, OnlyAFinalAfterTheStopEndsTheWaitEarly)
{
    say(kReady);
    say(finalMessage("A"));
    say(partialMessage("B"));
    finish(true);
    // The wait would have ended after 0.9 s if "A" alone counted, but the partial "B" is still
    // pending, so the session goes on waiting.
    clock->advance(2.0);
    EXPECT_TRUE(completions.empty()) << "a final from before the stop ended the wait";
    const double finalAt = clock->now();
    say(finalMessage("B"));
    // Handled and handed back at once: no poll interval between the last word and the text.
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_EQ(completions[0].first, "A B");
    // Equal times show that the completion came from the message itself and not from a later timer
    // step.
    EXPECT_EQ(*completedAt, finalAt);
    EXPECT_EQ(texts.back(), "A B") << "the last interim text reaches the owner before the completion";
    EXPECT_EQ(task->cancelCodes(), std::vector<int>{1000});
    clock->advance(1.0);
    EXPECT_EQ(completions.size(), 1u) << "the pending poll step must not complete a second time";
}

TEST_F(SessionTest, WaitEnds)
{
    struct Case {
        std::string what;
        bool voiced;
        std::vector<std::string> messages; // after "ready", before finish
        double notBefore, by;
        std::string text;
    };
    // The short wait of 0.9 s applies only when no partial is pending and either there was no
    // voice or a final has already come. Otherwise the limit is 5 s, so a pending partial
    // outweighs silence, as the last row shows. What is pending when time runs out is handed back
    // as text.
    const Case cases[] = {
        {"silence ends after 0.9 s", false, {}, 0.85, 1.0, ""},
        {"a final and nothing pending ends after 0.9 s", true, {finalMessage("A")}, 0.85, 1.0, "A"},
        {"speech with no text waits 5 s", true, {}, 4.95, 5.1, ""},
        {"a partial that never becomes final waits 5 s", true, {partialMessage("P")}, 4.95, 5.1, "P"},
        {"silence with a partial still waits 5 s", false, {partialMessage("P")}, 4.95, 5.1, "P"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        say(kReady);
        for (const auto& m : c.messages)
            say(m);
        clock->advance(3.0); // time before finish does not count
        const double start = clock->now();
        finish(c.voiced);
        // The advance is split in two to catch both errors. For the first row nothing may have
        // completed at 0.85 s, and the completion must be there by 1.0 s.
        clock->advance(c.notBefore);
        EXPECT_TRUE(completions.empty());
        clock->advance(c.by - c.notBefore);
        ASSERT_EQ(completions.size(), 1u);
        EXPECT_EQ(completions[0], (std::pair<std::string, bool>{c.text, true}));
        EXPECT_GT(*completedAt - start, c.notBefore);
        EXPECT_EQ(task->cancelCodes(), std::vector<int>{1000});
        // Well past the longest limit, so a leftover timer would have had time to complete again.
        clock->advance(10);
        EXPECT_EQ(completions.size(), 1u);
        completions.clear();
    }
}

TEST_F(SessionTest, NeverReadyHandsBackNothingAndNotOk)
{
    append("c1");
    finish(true);
    clock->advance(5.1);
    ASSERT_EQ(completions.size(), 1u);
    // Not ok because "ready" never came, and not because the text is empty: silence after "ready"
    // also gives an empty text but counts as ok.
    EXPECT_EQ(completions[0], (std::pair<std::string, bool>{"", false}));
    EXPECT_TRUE(wire().empty());
}

TEST_F(SessionTest, BrokenStreamEndsTheWaitAtItsFirstStep)
{
    struct Case {
        std::string what;
        std::function<void(SessionTest&)> breakIt;
    };
    const Case cases[] = {
        {"connection dropped", [](SessionTest& t) { t.task->pushError(); }},
        {"error message", [](SessionTest& t) { t.task->pushText(R"({"type":"error","text":"x"})"); }},
        {"audio send failed",
         [](SessionTest& t) {
             t.task->failSends(true);
             t.session->append("lost");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        say(kReady);
        say(partialMessage("часть"));
        c.breakIt(*this);
        clock->runDue();
        // Sending works again from here, so a missing "after" proves that the session dropped it
        // and not that the socket failed.
        task->failSends(false);
        append("after"); // dropped: the stream is over
        // The clock is not advanced after this. The completion must come from work already due,
        // with the last partial as its text.
        finish(true);
        ASSERT_EQ(completions.size(), 1u);
        EXPECT_EQ(completions[0], (std::pair<std::string, bool>{"часть", true}));
        EXPECT_DOUBLE_EQ(*completedAt, clock->now());
        for (const auto& frame : wire())
            EXPECT_NE(frame, "after");
        completions.clear();
    }
}

TEST_F(SessionTest, CancelDropsAudioClosesAndNeverCompletes)
{
    say(kReady);
    append("c1");
    finish(true);
    // Pushed without running the due work, so the message is still queued when the cancel happens
    // and must not reach the owner.
    task->pushText(partialMessage("поздно")); // already on its way when the owner gives up
    session->cancel();
    session->append("c2");
    // Longer than the 5 s limit, so the wait begun by finish would have completed by now if the
    // cancel had not ended it.
    clock->advance(10);
    EXPECT_TRUE(completions.empty());
    EXPECT_TRUE(texts.empty());
    EXPECT_EQ(wire(), (std::vector<std::string>{"c1", "text:" + kStop}));
    EXPECT_EQ(task->cancelCodes().front(), 1000);
}

TEST_F(SessionTest, CancelBeforeReadyLeavesBufferedAudioUnsent)
{
    append("c1");
    session->cancel();
    clock->runDue();
    task->pushText(kReady); // ignored by the closed connection
    clock->advance(1);
    EXPECT_TRUE(wire().empty());
    EXPECT_EQ(task->cancelCodes(), std::vector<int>{1000});
}

TEST_F(SessionTest, ReadyAfterAnErrorSendsNoBufferedAudio)
{
    append("c1");
    // Both messages are queued before anything runs, so the session handles "ready" directly after
    // the error and must not release the buffer.
    task->pushText(R"({"type":"error"})");
    task->pushText(kReady);
    clock->runDue();
    append("c2");
    EXPECT_TRUE(wire().empty());
}

TEST_F(SessionTest, FinishKeepsTheSessionAliveUntilTheCompletionThenLetsGo)
{
    say(kReady);
    say(partialMessage("текст"));
    std::weak_ptr<StreamingSession> weak = session;
    // The partial is still pending, so the wait lasts up to 5 s although no voice was reported.
    // This leaves time to drop the owner's reference while the session is waiting.
    finish(false);
    session.reset(); // the owner lets go right after finish
    clock->advance(6);
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_EQ(completions[0].first, "текст");
    // Whatever kept the session alive during the wait must be released after the completion, or
    // the session would leak.
    EXPECT_TRUE(weak.expired());
}

TEST_F(SessionTest, DroppedSessionClosesItsConnection)
{
    std::weak_ptr<StreamingSession> weak = session;
    session.reset();
    // Expires at once, so neither the pending receive nor the socket task may hold a strong
    // reference to the session.
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(task->cancelCodes(), std::vector<int>{1000});
    task->pushText(partialMessage("x"));
    clock->advance(1);
    EXPECT_TRUE(texts.empty());
}

TEST_F(SessionTest, AppendFromAnotherThreadIsQueued)
{
    say(kReady);
    std::thread audio([this] {
        for (int i = 0; i < 100; ++i)
            session->append(std::to_string(i));
    });
    // The thread ends before the due work runs, so the chunks are handled on the test's own
    // thread. Append itself must only queue them, in the order of the calls.
    audio.join();
    clock->runDue();
    auto sent = wire();
    // Stops on a wrong count, because the loop below indexes 100 elements.
    ASSERT_EQ(sent.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(sent[static_cast<std::size_t>(i)], std::to_string(i));
}
