/*
 * Sends transcription uploads through the Qt HTTP client over loopback and checks both what
 * reaches the server and what comes back. A typical test scripts the shared service, sends a
 * request, waits on a future for the completion and then compares the result or the service's
 * records. Completions arrive on a thread other than the test's, so results cross over through a
 * promise or under a mutex. Where the exact number of requests on the wire matters, StrictServer
 * takes the service's place. Tests that tear the client down release http first and network
 * second.
 */
#include "LoopbackSupport.h"

#include "client/KivoAPI.h"
#include "client/WAV.h"
#include "platform/linux/network/QtHttpClient.h"

#include <QTcpServer>

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <future>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace velmora;
using localservice::ServiceScript;

namespace {

// What a completion delivered, with the thread it ran on, so that a test can check it was not its
// own.
struct Outcome {
    Result<std::string> result = std::string();
    std::thread::id thread;
};

struct BatchUpload : ::testing::Test {
    localservice::LocalService& service = loopback::sharedService();
    // Declared before http because members are destroyed in reverse order: the client goes first,
    // while the fixture still holds the network thread it works on.
    std::shared_ptr<linux_backend::NetworkThread> network = std::make_shared<linux_backend::NetworkThread>();
    std::unique_ptr<linux_backend::QtHttpClient> http =
        std::make_unique<linux_backend::QtHttpClient>(network);

    // The service is shared between tests, so its records are cleared first; otherwise requests[0]
    // could belong to an earlier test.
    void SetUp() override { service.clearRecords(); }

    void script(ServiceScript script) { service.setScript(std::move(script)); }

    // Makes the asynchronous upload look like a plain call: it blocks until the completion has
    // filled the promise. The promise and the counter are locals captured by reference, so the
    // function has to stay here until the completion has run.
    Outcome transcribe(const std::string& wav, const std::string& key, bool prettify,
                       const std::string& language)
    {
        std::promise<Outcome> promise;
        auto future = promise.get_future();
        int calls = 0;
        KivoAPI::transcribe(*http, wav, key, prettify, language, [&](Result<std::string> result) {
            // Only the first completion is passed on, since a second set_value on the same promise
            // would throw inside the callback.
            if (++calls == 1)
                promise.set_value({std::move(result), std::this_thread::get_id()});
        });
        EXPECT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        return future.get();
    }
};

// Builds 16-bit samples, low byte first, so the string is twice as long as the sample count. The
// formula is fixed, which gives the same varied bytes on each run: sample 1 is 7919 ^ 0 = 0x1EEF,
// stored as EF 1E. Products above 65535 keep their low 16 bits.
std::string speechLikePcm(std::size_t samples)
{
    std::string pcm;
    for (std::size_t i = 0; i < samples; ++i) {
        auto sample = static_cast<std::uint16_t>((i * 7919) ^ (i >> 3));
        pcm += static_cast<char>(sample & 0xFF);
        pcm += static_cast<char>(sample >> 8);
    }
    return pcm;
}

ServiceScript answering(std::optional<int> status, std::optional<std::string> body)
{
    ServiceScript script;
    script.httpStatus = status;
    script.httpBody = std::move(body);
    return script;
}

ServiceScript accepting(std::set<std::string> keys, std::string transcript = {})
{
    ServiceScript script;
    script.acceptedKeys = std::move(keys);
    script.transcript = std::move(transcript);
    return script;
}

platform::HttpRequest post(std::string url, double timeoutSeconds = 60)
{
    platform::HttpRequest request;
    request.method = "POST";
    request.url = std::move(url);
    request.body = "x";
    request.headers = {{"Content-Type", "application/octet-stream"}};
    request.timeoutSeconds = timeoutSeconds;
    return request;
}

// Folds success and failure into one string, so a test can compare either with a single expected
// value; the "error: " prefix marks a failure.
std::string textOf(const Outcome& outcome)
{
    if (const auto* text = std::get_if<std::string>(&outcome.result))
        return *text;
    return "error: " + std::get<Error>(outcome.result).description();
}

} // namespace

// Follows one upload from end to end. The spaces around the scripted transcript are expected back
// untouched, so trimming is not the job of this layer.
TEST_F(BatchUpload, PartsAndWavArriveAsSentAndTheTextComesBackOffTheMainThread)
{
    script(accepting({"kv_good"}, "  Привет, мир  "));
    const std::string wav = WAV::make(speechLikePcm(16000 * 3), 16000);

    auto outcome = transcribe(wav, "kv_good", false, "ru");
    EXPECT_EQ(textOf(outcome), "  Привет, мир  ");
    EXPECT_NE(outcome.thread, std::this_thread::get_id());

    auto records = service.records();
    ASSERT_EQ(records.requests.size(), 1u);
    const auto& request = records.requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/v1/audio/transcriptions");
    EXPECT_EQ(localservice::headerValue(request.headers, "X-API-Key"), "kv_good");
    EXPECT_EQ(localservice::headerValue(request.headers, "Content-Length"),
              std::to_string(request.body.size()));
    const auto contentType = localservice::headerValue(request.headers, "Content-Type").value_or("");
    const std::string prefix = "multipart/form-data; boundary=KivoD-";
    // An ASSERT, because the boundary below is cut out by position and would be meaningless after
    // another prefix.
    ASSERT_EQ(contentType.substr(0, prefix.size()), prefix);
    // The boundary itself starts with "KivoD-", the last 6 characters of the prefix, so the cut
    // goes back by 6 to include them.
    const std::string boundary = contentType.substr(prefix.size() - 6);
    // The closing line is the boundary plus 6 characters: two dashes before it, two after it, then
    // CR and LF.
    EXPECT_EQ(request.body.substr(request.body.size() - boundary.size() - 6), "--" + boundary + "--\r\n");

    ASSERT_EQ(request.parts.size(), 3u);
    EXPECT_EQ(request.parts[0].name, "prettify");
    EXPECT_EQ(request.parts[0].body, "false");
    EXPECT_EQ(request.parts[1].name, "language");
    EXPECT_EQ(request.parts[1].body, "ru");
    EXPECT_EQ(request.parts[2].name, "file");
    EXPECT_EQ(request.parts[2].filename, "audio.wav");
    EXPECT_EQ(request.parts[2].contentType, "audio/wav");
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both binary strings, some 96 KB
    // each, on a mismatch.
    EXPECT_TRUE(request.parts[2].body == wav) << "the WAV changed on the way";
}

TEST_F(BatchUpload, AnswersOverTheWire)
{
    const std::string wav = WAV::make(std::string(16000, '\0'), 16000);
    const std::string big(2 * 1024 * 1024, 'x');
    struct Case {
        std::string what;
        ServiceScript script;
        std::string key;
        std::string expected;
    };
    // Status 200 alone is not success: an array or an empty body still ends as an error that names
    // HTTP 200. In the other direction, a "text" field in a 403 answer must be ignored. The big
    // case, 2097152 characters, has to come back whole.
    const Case cases[] = {
        {"rejected key", accepting({"kv_good"}), "kv_other", "error: API-ключ не принят (401)"},
        {"2 MB text", answering(200, "{\"text\":\"" + big + "\"}"), "kv", big},
        {"array", answering(200, "[]"), "kv", "error: Ошибка API: HTTP 200"},
        {"empty 200", answering(200, ""), "kv", "error: Ошибка API: HTTP 200"},
        {"403", answering(403, "{\"text\":\"no\"}"), "kv", "error: Ошибка API: HTTP 403"},
        {"204", answering(204, std::nullopt), "kv", "error: Ошибка API: HTTP 204"},
        {"500", answering(500, "oops"), "kv", "error: Ошибка API: HTTP 500"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        script(c.script);
        EXPECT_EQ(textOf(transcribe(wav, c.key, true, "auto")), c.expected);
    }
}

// Starts 16 uploads without waiting in between, then checks that no completion was lost, doubled
// or given to the wrong request.
TEST_F(BatchUpload, ManyRequestsAtOnceEachCompleteOnce)
{
    script(accepting({"kv"}, "ok"));
    const std::string wav = WAV::make(std::string(3200, '\x01'), 16000);
    constexpr int kRequests = 16;
    std::mutex mutex;
    std::condition_variable done;
    std::vector<int> calls(kRequests, 0);
    int ok = 0;
    for (int i = 0; i < kRequests; ++i)
        KivoAPI::transcribe(*http, wav, "kv", true, "", [&, i](Result<std::string> result) {
            // The completions run while this thread may still be starting requests or waiting, so
            // both counters are touched under the mutex.
            std::lock_guard lock(mutex);
            ++calls[static_cast<std::size_t>(i)];
            ok += std::holds_alternative<std::string>(result);
            done.notify_all();
        });
    std::unique_lock lock(mutex);
    // The total cannot tell one request that completed twice from two that completed once each;
    // the counts per request, checked at the end, can.
    ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(20), [&] { return ok == kRequests; }));
    // Released before the teardown: a completion blocked on this mutex would hold up the network
    // thread, and network.reset() waits for that thread to finish.
    lock.unlock();
    http.reset(); // nothing may call back after this
    network.reset();
    for (int count : calls)
        EXPECT_EQ(count, 1);
}

TEST_F(BatchUpload, TransportFailuresArePlatformErrorsWithoutTheKey)
{
    struct Case {
        std::string what;
        std::function<platform::HttpRequest()> request;
        int code;
    };
    // Borrows a port number from the system: the server listens just long enough to learn a port,
    // then closes, so that a connection to it is refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const auto closedPort = closed.serverPort();
    closed.close();
    ServiceScript slow;
    // The service answers after 3 s while the request below gives up after 0.3 s, so the time-out
    // comes first by a wide margin.
    slow.answerDelaySeconds = 3;
    script(slow);

    const Case cases[] = {
        {"nothing listening", [&] { return post("http://127.0.0.1:" + std::to_string(closedPort) + "/"); },
         1},
        {"no answer within the time-out",
         [&] {
             auto r = post(KivoAPI::restURL(), 0.3);
             r.headers.emplace_back("X-API-Key", "kv_secret_value");
             return r;
         },
         4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::promise<platform::HttpResult> promise;
        http->send(c.request(), [&](platform::HttpResult result) { promise.set_value(std::move(result)); });
        auto future = promise.get_future();
        ASSERT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        auto result = future.get();
        ASSERT_TRUE(result.error);
        EXPECT_EQ(result.error->code, c.code);
        // The request's key must not leak into the error text; the time-out case is the one that
        // carries this value in a header.
        EXPECT_EQ(result.error->description.find("kv_secret_value"), std::string::npos);
        Error error(*result.error);
        // A transport failure has to stay distinguishable from an error of the Kivo kind after it
        // is wrapped in Error.
        EXPECT_FALSE(error.isKivo());
    }
}

// A stand-in that reads each request whole, counts it, and then either closes the connection
// without a word or answers with bytes that are not HTTP. Plain sockets on a thread of its
// own, so nothing of Qt's stands between the client and what arrives.
class StrictServer {
public:
    enum class Reply { close, garbage };

    explicit StrictServer(Reply reply) : reply_(reply)
    {
        listener_ = loopback::listenOnLoopback(port_);
        // Without a listening socket no thread is started, which is why the destructor asks
        // joinable() before it joins.
        if (listener_ < 0)
            return;
        thread_ = std::thread([this] { serve(); });
    }
    // The order matters: the flag ends the loop, join waits until serve() has left it, and only
    // then is the listener closed. Closing it earlier would leave the thread polling a descriptor
    // that is gone or already reused.
    ~StrictServer()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        ::close(listener_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1/transcribe"; }
    int requests() const { return requests_; }

private:
    // Handles one connection at a time, from accept to close, so a later connection is served only
    // after the earlier ones accepted before it are finished. The check with the marker request
    // relies on this.
    void serve()
    {
        while (!stop_) {
            // The wait is cut into 20 ms slices so that stop_ is looked at again even when nobody
            // connects.
            pollfd waiting{listener_, POLLIN, 0};
            if (::poll(&waiting, 1, 20) <= 0)
                continue;
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            if (readRequest(fd)) {
                // Counted before the reply or the close, so by the time the client learns how its
                // request ended, the count already includes it.
                ++requests_;
                if (reply_ == Reply::garbage) {
                    // The size is reduced by 1 to leave out the string's terminating zero.
                    const char noise[] = "\x01\x02 this is not HTTP \xff\r\n\r\n";
                    (void)!::write(fd, noise, sizeof noise - 1);
                }
            }
            ::close(fd);
        }
    }
    // True once the head and as many body bytes as Content-Length says have arrived.
    static bool readRequest(int fd)
    {
        std::string bytes;
        char buffer[65536];
        for (;;) {
            const auto head = bytes.find("\r\n\r\n");
            if (head != std::string::npos) {
                // Stays 0 when there is no Content-Length, so a request without a body is complete
                // as soon as its head is.
                std::size_t body = 0;
                std::string lower = bytes.substr(0, head);
                // Header names are case-insensitive, so the search runs on a lower-case copy;
                // "content-length:" is 15 characters long, and stoul skips the space after it.
                std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
                if (const auto at = lower.find("content-length:"); at != std::string::npos)
                    body = std::stoul(lower.substr(at + 15));
                // The 4 is the blank line's CR LF CR LF: with the head ending at 100 and a body of
                // 50, the request is whole at 154 bytes. A whole request that does not start with
                // "POST " still returns false, which keeps the marker out of the count.
                if (bytes.size() >= head + 4 + body)
                    return bytes.rfind("POST ", 0) == 0;
            }
            // Each read may wait up to 5 s; silence for that long, an error or an early close
            // makes the request incomplete and uncounted.
            pollfd readable{fd, POLLIN, 0};
            if (::poll(&readable, 1, 5000) <= 0)
                return false;
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got <= 0)
                return false;
            bytes.append(buffer, static_cast<std::size_t>(got));
        }
    }

    Reply reply_;
    int listener_ = -1;
    int port_ = 0;
    // Atomic, like the counter below, because the test's thread and the server's thread both use
    // it without a lock.
    std::atomic<bool> stop_ = false;
    std::atomic<int> requests_ = 0;
    std::thread thread_;
};

// An upload is billed per request: a connection that ends without an answer, or an answer that
// is not HTTP, must fail the dictation, never send the audio again.
TEST_F(BatchUpload, EveryRequestGoesOutExactlyOnceWhateverTheServerDoes)
{
    struct Case {
        const char* what;
        StrictServer::Reply reply;
    };
    const Case cases[] = {{"closed without an answer", StrictServer::Reply::close},
                          {"answered with bytes that are not HTTP", StrictServer::Reply::garbage}};
    const std::string wav = WAV::make(speechLikePcm(16000), 16000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new server for each case, so the count starts at 0 and the expected value is 1 both
        // times.
        StrictServer server(c.reply);
        auto request = post(server.url());
        request.headers = {{"Content-Type", "multipart/form-data; boundary=b"},
                           {"X-API-Key", "kv_secret_value"}};
        // The boundary "b" has to match the one named in the Content-Type header above.
        request.body = KivoAPI::multipartBody("b", wav, true, "ru");
        std::promise<platform::HttpResult> promise;
        int calls = 0;
        http->send(request, [&](platform::HttpResult result) {
            if (++calls == 1)
                promise.set_value(std::move(result));
        });
        auto future = promise.get_future();
        ASSERT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        const auto result = future.get();
        // A resend would be under way before anything asked of the client afterwards: one more
        // request, which the server takes in turn but does not count, shows it would have come.
        platform::HttpRequest marker;
        // The method is left at its default instead of being set to POST, since readRequest counts
        // POST requests alone.
        marker.url = server.url();
        std::promise<void> markerAnswered;
        int markerCalls = 0;
        http->send(marker, [&](platform::HttpResult) {
            if (++markerCalls == 1)
                markerAnswered.set_value();
        });
        ASSERT_EQ(markerAnswered.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready)
            << "waited for the server to take a request made after the answer";
        EXPECT_EQ(server.requests(), 1);
        EXPECT_EQ(calls, 1);
        ASSERT_TRUE(result.error);
        // Both ways of failing must look the same to the caller: a transport error with the same
        // message, not an HTTP answer.
        EXPECT_FALSE(result.isHttp);
        EXPECT_EQ(result.error->description, "Сервер разорвал соединение.");
    }
}

// Closing the client must not swallow a pending request: its completion still runs, once, and with
// an error.
TEST_F(BatchUpload, ClosingTheClientEndsARequestInFlightOnce)
{
    ServiceScript slow;
    slow.answerDelaySeconds = 5;
    script(slow);
    std::promise<platform::HttpResult> promise;
    int calls = 0;
    http->send(post(KivoAPI::restURL()), [&](platform::HttpResult result) {
        if (++calls == 1)
            promise.set_value(std::move(result));
    });
    // Waits until the service has recorded the request, so the close hits one that is really in
    // flight; the 5 s delay keeps the answer from arriving first.
    ASSERT_TRUE(service.waitFor([](const auto& records) { return !records.requests.empty(); },
                                std::chrono::seconds(10)));
    http.reset();
    network.reset(); // waits for the network thread to finish
    auto future = promise.get_future();
    // A zero wait is enough, because the completion must have run before the teardown above
    // returned. With the network thread finished, calls can also be read without a lock.
    ASSERT_EQ(future.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    auto result = future.get();
    ASSERT_TRUE(result.error);
    EXPECT_EQ(calls, 1);
}
