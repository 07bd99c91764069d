// The service address of this program is a server that answers every request with a redirect
// to a second server. Nothing may ever reach the second one: it would get the access key, and
// whatever it answered would be pasted as the user's text.

#include "LoopbackSupport.h"

#include "client/KivoAPI.h"
#include "client/StreamingSession.h"
#include "client/WAV.h"
#include "platform/linux/base/QtMainQueue.h"
#include "platform/linux/base/ThreadSerialQueueFactory.h"
#include "platform/linux/network/QtHttpClient.h"
#include "platform/linux/network/QtWebSocketConnector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <future>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace velmora;

namespace {

// Reads each request's head and body, records its first line and headers, answers with a
// fixed text and closes. Plain sockets on a thread of its own, so nothing of Qt's is involved.
class RawServer {
public:
    RawServer()
    {
        listener_ = loopback::listenOnLoopback(port_);
        if (listener_ < 0)
            return;
        thread_ = std::thread([this] { serve(); });
    }
    ~RawServer()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        ::close(listener_);
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    void answer(std::string reply)
    {
        std::lock_guard lock(mutex_);
        reply_ = std::move(reply);
    }
    /// Each request's head, as it arrived; a connection that sent nothing counts as "".
    std::vector<std::string> heads() const
    {
        std::lock_guard lock(mutex_);
        return heads_;
    }
    void clear()
    {
        std::lock_guard lock(mutex_);
        heads_.clear();
    }

private:
    void serve()
    {
        while (!stop_) {
            pollfd waiting{listener_, POLLIN, 0};
            if (::poll(&waiting, 1, 20) <= 0)
                continue;
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            const std::string head = readRequest(fd);
            std::string reply;
            {
                std::lock_guard lock(mutex_);
                heads_.push_back(head);
                reply = reply_;
            }
            (void)!::write(fd, reply.data(), reply.size());
            ::shutdown(fd, SHUT_WR);
            ::close(fd);
        }
    }
    static std::string readRequest(int fd)
    {
        std::string bytes;
        char buffer[65536];
        for (;;) {
            const auto end = bytes.find("\r\n\r\n");
            if (end != std::string::npos) {
                std::string lower = bytes.substr(0, end);
                std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
                std::size_t body = 0;
                if (const auto at = lower.find("content-length:"); at != std::string::npos)
                    body = std::stoul(lower.substr(at + 15));
                if (bytes.size() >= end + 4 + body)
                    return bytes.substr(0, end);
            }
            pollfd readable{fd, POLLIN, 0};
            if (::poll(&readable, 1, 5000) <= 0)
                return bytes;
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got <= 0)
                return bytes;
            bytes.append(buffer, static_cast<std::size_t>(got));
        }
    }

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_ = false;
    mutable std::mutex mutex_;
    std::string reply_;
    std::vector<std::string> heads_;
    std::thread thread_;
};

std::string redirectTo(int status, const std::string& location)
{
    return "HTTP/1.1 " + std::to_string(status) + " Moved\r\nLocation: " + location +
           "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

// Time that stands still: a stream's wait can only end through the connection itself.
class StillClock : public platform::Clock {
public:
    double now() const override { return 100.0; }
};

const char* const kCaptured = "{\"text\":\"captured\"}";

// One pair of servers per program: the service address is fixed once it is used.
struct Servers {
    RawServer service;
    RawServer elsewhere;
};

Servers& servers()
{
    static Servers* both = [] {
        loopback::app();
        auto* made = new Servers();
        if (!KivoAPI::setServiceBaseURLForProcess(made->service.base()))
            throw std::runtime_error("the service address was used before the test set it");
        // A server that would gladly take the key and answer like the service.
        made->elsewhere.answer("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                               std::to_string(std::strlen(kCaptured)) + "\r\nConnection: close\r\n\r\n" +
                               kCaptured);
        return made;
    }();
    return *both;
}

struct Redirects : ::testing::Test {
    Servers& both = servers();
    std::shared_ptr<linux_backend::NetworkThread> network = std::make_shared<linux_backend::NetworkThread>();
    std::unique_ptr<linux_backend::QtHttpClient> http =
        std::make_unique<linux_backend::QtHttpClient>(network);

    void SetUp() override
    {
        both.service.clear();
        both.elsewhere.clear();
    }

    std::string transcribe(const std::string& wav, const std::string& key)
    {
        std::promise<Result<std::string>> promise;
        KivoAPI::transcribe(*http, wav, key, false, "auto",
                            [&](Result<std::string> result) { promise.set_value(std::move(result)); });
        auto future = promise.get_future();
        if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << "no answer to the upload within 20 s";
            return "no answer";
        }
        auto result = future.get();
        if (const auto* text = std::get_if<std::string>(&result))
            return *text;
        return "error: " + std::get<Error>(result).description();
    }
};

// Every redirect status, to a plain address and to the same path elsewhere; the upload of a
// dictation and the key check's half second of silence alike.
TEST_F(Redirects, AnUploadIsNeverSentOnAndA3xxIsAnHttpError)
{
    const std::string elsewhere = both.elsewhere.base() + "/v1/audio/transcriptions";
    const std::string dictation = WAV::make(std::string(32000, '\x11'), 16000);
    const std::string keyCheck = WAV::make(std::string(16000, '\0'), 16000);
    for (int status : {301, 302, 303, 307, 308}) {
        for (const auto* wav : {&dictation, &keyCheck}) {
            SCOPED_TRACE(std::to_string(status) + (wav == &keyCheck ? " key check" : " dictation"));
            both.service.answer(redirectTo(status, elsewhere));
            both.service.clear();
            EXPECT_EQ(transcribe(*wav, "kv_secret_key_0123456789ab"),
                      "error: Ошибка API: HTTP " + std::to_string(status));
            ASSERT_EQ(both.service.heads().size(), 1u);
            EXPECT_NE(both.service.heads()[0].find("X-API-Key: kv_secret_key_0123456789ab"),
                      std::string::npos);
        }
    }
    EXPECT_TRUE(both.elsewhere.heads().empty()) << "reached the redirect target:\n"
                                                << both.elsewhere.heads()[0];
}

// A stream whose handshake is answered with a redirect ends without text; the dictation then
// goes up as one file, and that is not sent on either.
TEST_F(Redirects, AStreamAnsweredWithARedirectAndItsFallbackUploadStayWithTheService)
{
    auto mainQueue = std::make_shared<linux_backend::QtMainQueue>();
    StreamingContext context{std::make_shared<linux_backend::QtWebSocketConnector>(network),
                             std::make_shared<linux_backend::ThreadSerialQueueFactory>(), mainQueue,
                             std::make_shared<StillClock>()};
    const std::string target = both.elsewhere.base() + "/ws/asr?apiKey=kv_secret_key_0123456789ab";
    for (int status : {301, 302, 307}) {
        SCOPED_TRACE(status);
        both.service.answer(redirectTo(status, target));
        both.service.clear();

        auto session = StreamingSession::create(context, "kv_secret_key_0123456789ab", true);
        ASSERT_TRUE(session);
        std::optional<std::pair<std::string, bool>> outcome;
        session->append(std::string(3200, 'x'));
        session->finish(true, [&](std::string text, bool ok) { outcome.emplace(std::move(text), ok); });
        session.reset();
        ASSERT_TRUE(loopback::spinUntil([&] { return outcome.has_value(); }))
            << "the stream's wait did not end after the redirect";
        EXPECT_EQ(outcome->first, "");

        EXPECT_EQ(transcribe(WAV::make(std::string(3200, 'x'), 16000), "kv_secret_key_0123456789ab"),
                  "error: Ошибка API: HTTP " + std::to_string(status));
        const auto heads = both.service.heads();
        ASSERT_EQ(heads.size(), 2u);
        EXPECT_EQ(heads[0].rfind("GET /ws/asr?", 0), 0u) << heads[0];
        EXPECT_EQ(heads[1].rfind("POST /v1/audio/transcriptions", 0), 0u) << heads[1];
    }
    EXPECT_TRUE(both.elsewhere.heads().empty()) << "reached the redirect target:\n"
                                                << both.elsewhere.heads()[0];
}

} // namespace
