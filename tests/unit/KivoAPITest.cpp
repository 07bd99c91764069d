/*
 * Checks the transcription client at both ends: the bytes it sends and how it reads what comes
 * back. A recording HTTP client keeps the outgoing request and holds the answer until respond is
 * called, so no network is involved. Bodies are compared byte for byte with multipartBody, and
 * answers are checked through transcribe or directly through interpret. A result holds either the
 * text or an Error whose code tells a refused key from other failures.
 */
#include "client/KivoAPI.h"
#include "config/BuildConfig.h"
#include "platform/sim/SimHttpClient.h"
#include "platform/sim/VirtualClock.h"

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <set>
#include <string>

using namespace velmora;
using sim::SimHttpClient;

namespace {

// The lengths are explicit because the data holds NUL bytes, which would otherwise end the strings
// early. The audio also ends in CR LF, so a body builder that trimmed or reused that line break
// would fail the comparison.
const std::string kWav = std::string("RIFF\x24\0\0\0WAVE", 12) + std::string("\0\x01\xff\r\n", 5);

// Keeps the boundary beside the request so that a test can rebuild the expected body from it.
struct Sent {
    platform::HttpRequest request;
    std::string boundary;
};

// Sends one request through a recording client and returns what went out.
Sent sendOne(SimHttpClient& http, bool prettify, const std::string& language)
{
    // The request is never answered here, so the callback can be empty.
    KivoAPI::transcribe(http, kWav, "kv_secret", prettify, language, [](Result<std::string>) {});
    auto request = http.requests().back();
    std::string boundary;
    // The boundary is whatever follows the fixed prefix, cut by length. Without a Content-Type
    // header it stays empty, which the pattern check and the uniqueness test would both catch.
    for (const auto& [name, value] : request.headers)
        if (name == "Content-Type")
            boundary = value.substr(std::string("multipart/form-data; boundary=").size());
    return {request, boundary};
}

} // namespace

TEST(KivoAPI, RestURLIsTheBuildsBaseWithTheTranscriptionPath)
{
    std::string base = build::kServiceBaseURL;
    // The configured base may end in slashes; they are dropped so that the joined address has a
    // single one before the path.
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    EXPECT_EQ(KivoAPI::restURL(), base + "/v1/audio/transcriptions");
    // Once made, the address stays what it is.
    EXPECT_FALSE(KivoAPI::setServiceBaseURLForProcess("http://127.0.0.1:1"));
    // The override above came after the address was first used, so it must be refused and leave
    // the address as it was.
    EXPECT_EQ(KivoAPI::restURL(), base + "/v1/audio/transcriptions");
}

TEST(KivoAPI, BodyWithoutLanguageIsTwoPartsByteForByte)
{
    // Written out in full rather than assembled, so a lost line break or a changed part order
    // shows up.
    const std::string expected = "--KivoD-B\r\n"
                                 "Content-Disposition: form-data; name=\"prettify\"\r\n"
                                 "\r\n"
                                 "false\r\n"
                                 "--KivoD-B\r\n"
                                 "Content-Disposition: form-data; name=\"file\"; filename=\"audio.wav\"\r\n"
                                 "Content-Type: audio/wav\r\n"
                                 "\r\n" +
                                 kWav +
                                 "\r\n"
                                 "--KivoD-B--\r\n";
    EXPECT_EQ(KivoAPI::multipartBody("KivoD-B", kWav, false, "auto"), expected);
    // An empty language and "auto" must give the same body, with no language part at all.
    EXPECT_EQ(KivoAPI::multipartBody("KivoD-B", kWav, false, ""), expected);
}

TEST(KivoAPI, LanguagePartOnlyForARealLanguageAndBetweenPrettifyAndFile)
{
    const std::string head = "--b\r\nContent-Disposition: form-data; name=\"prettify\"\r\n\r\ntrue\r\n";
    const std::string tail =
        "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"audio.wav\"\r\n"
        "Content-Type: audio/wav\r\n\r\n" +
        kWav + "\r\n--b--\r\n";
    struct Case {
        std::string language;
        std::optional<std::string> sentAs;
    };
    // Matching "auto" is exact: "Auto" and " auto" are sent as they stand, neither trimmed nor
    // lowercased.
    const Case cases[] = {
        {"", std::nullopt}, {"auto", std::nullopt}, {"ru", "ru"}, {"Auto", "Auto"}, {" auto", " auto"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("language '" + c.language + "'");
        std::string middle;
        // The language part goes between head and tail, so this also fixes its place after
        // prettify and before the file.
        if (c.sentAs)
            middle = "--b\r\nContent-Disposition: form-data; name=\"language\"\r\n\r\n" + *c.sentAs + "\r\n";
        EXPECT_EQ(KivoAPI::multipartBody("b", kWav, true, c.language), head + middle + tail);
    }
}

TEST(KivoAPI, RequestCarriesMethodHeadersTimeOutAndOneFreshBoundary)
{
    SimHttpClient http;
    // Two identical calls, so a difference in their boundaries can come only from the generator.
    auto first = sendOne(http, false, "ru");
    auto second = sendOne(http, false, "ru");

    EXPECT_EQ(first.request.method, "POST");
    EXPECT_EQ(first.request.url, KivoAPI::restURL());
    EXPECT_DOUBLE_EQ(first.request.timeoutSeconds, 60);
    // Nothing but these two: the client adds its own length and host.
    ASSERT_EQ(first.request.headers.size(), 2u);
    // The order is fixed too: the key comes second, which leaves the first place to Content-Type.
    EXPECT_EQ(first.request.headers[1], (std::pair<std::string, std::string>{"X-API-Key", "kv_secret"}));

    // The 4 and the [89ab] are the version and variant digits of a random UUID.
    static const std::regex uuidV4(
        "KivoD-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    EXPECT_TRUE(std::regex_match(first.boundary, uuidV4)) << first.boundary;
    EXPECT_NE(first.boundary, second.boundary);
    // Rebuilding the body with the boundary taken from the header proves that header and body use
    // the same one.
    EXPECT_EQ(first.request.body, KivoAPI::multipartBody(first.boundary, kWav, false, "ru"));
}

TEST(KivoAPI, BoundariesDoNotRepeat)
{
    SimHttpClient http;
    std::set<std::string> seen;
    for (int i = 0; i < 500; ++i)
        seen.insert(sendOne(http, true, "").boundary);
    // A set drops duplicates, so 500 entries from 500 requests means no boundary came twice.
    EXPECT_EQ(seen.size(), 500u);
}

TEST(KivoAPI, AnswerTable)
{
    // A row fills either text or error. The check branches on text, so a row with neither would
    // dereference an empty error.
    struct Case {
        std::string what;
        platform::HttpResult result;
        std::optional<std::string> text;  // success
        std::optional<std::string> error; // failure description
        // False just for the transport failure, whose own message must come through unchanged
        // instead of becoming a KivoError.
        bool kivoError = true;
    };
    auto status = [](int code, std::optional<std::string> body) { return SimHttpClient::status(code, body); };
    // The status and body would make a good answer, so the isHttp flag alone causes the failure,
    // reported as HTTP 0.
    platform::HttpResult notHttp = status(200, "{\"text\":\"x\"}");
    notHttp.isHttp = false;
    const std::string big(2 * 1024 * 1024, 'a');
    // The brackets balance, so this is well-formed JSON nested 100,000 deep; a parser recursing
    // without a limit could exhaust the stack on it.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');

    // The rows also fix the order of checks: a missing body wins over 401, and 401 wins over a
    // readable text. A 200 object without a string under "text" is a success with empty text,
    // while a 200 that is no JSON object is an error.
    const Case cases[] = {
        {"transport error",
         SimHttpClient::transportError("Превышено время ожидания", 5),
         {},
         "Превышено время ожидания",
         false},
        {"no body", status(200, std::nullopt), {}, "Пустой ответ API"},
        {"no body wins over 401", status(401, std::nullopt), {}, "Пустой ответ API"},
        {"text kept unchanged", status(200, R"({"text":"  Привет, мир \n","x":1})"), "  Привет, мир \n", {}},
        {"no text member", status(200, "{}"), "", {}},
        {"text is a number", status(200, R"({"text":5})"), "", {}},
        {"text is null", status(200, R"({"text":null})"), "", {}},
        {"empty body", status(200, ""), {}, "Ошибка API: HTTP 200"},
        {"array", status(200, R"([{"text":"a"}])"), {}, "Ошибка API: HTTP 200"},
        {"bare string", status(200, R"("a")"), {}, "Ошибка API: HTTP 200"},
        {"not JSON", status(200, "<html>"), {}, "Ошибка API: HTTP 200"},
        {"deeply nested", status(200, deep), {}, "Ошибка API: HTTP 200"},
        {"2 MB text", status(200, "{\"text\":\"" + big + "\"}"), big, {}},
        {"401 whatever it says", status(401, R"({"text":"ok"})"), {}, "API-ключ не принят (401)"},
        {"403", status(403, R"({"text":"ok"})"), {}, "Ошибка API: HTTP 403"},
        {"204", status(204, ""), {}, "Ошибка API: HTTP 204"},
        {"500", status(500, "boom"), {}, "Ошибка API: HTTP 500"},
        {"not an HTTP response", notHttp, {}, "Ошибка API: HTTP 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new client for each row, so respond can only answer the request made just below.
        SimHttpClient http;
        int calls = 0;
        std::optional<Result<std::string>> outcome;
        KivoAPI::transcribe(http, kWav, "kv_secret", true, "auto", [&](Result<std::string> r) {
            ++calls;
            outcome = std::move(r);
        });
        EXPECT_EQ(calls, 0) << "answered before the transfer finished";
        ASSERT_TRUE(http.respond(c.result));
        // Fatal on purpose: outcome is dereferenced next and is empty if the callback did not run.
        ASSERT_EQ(calls, 1);
        if (c.text) {
            ASSERT_TRUE(std::holds_alternative<std::string>(*outcome));
            EXPECT_EQ(std::get<std::string>(*outcome), *c.text);
        } else {
            ASSERT_TRUE(std::holds_alternative<Error>(*outcome));
            const auto& error = std::get<Error>(*outcome);
            EXPECT_EQ(error.description(), *c.error);
            EXPECT_EQ(error.isKivo(), c.kivoError);
        }
    }
}

// The key check decides on the code; the user still reads the status in the message.
TEST(KivoAPI, RejectedKeyCarriesTheRefusalCodeAndTheStatusInItsMessage)
{
    // Calls interpret directly, since the mapping from status to error needs no request.
    auto outcome = KivoAPI::interpret(SimHttpClient::status(401, ""));
    ASSERT_TRUE(std::holds_alternative<Error>(outcome));
    const auto& error = std::get<Error>(outcome);
    EXPECT_TRUE(error.rejectsKey());
    EXPECT_TRUE(error.is(KivoError::Code::keyRejected));
    EXPECT_NE(error.description().find("401"), std::string::npos);
    // Other failures must carry the httpStatus code; if they counted as refusals, a 500 would
    // condemn a good key.
    for (int status : {403, 500}) {
        SCOPED_TRACE(status);
        auto other = KivoAPI::interpret(SimHttpClient::status(status, "{}"));
        ASSERT_TRUE(std::holds_alternative<Error>(other));
        EXPECT_FALSE(std::get<Error>(other).rejectsKey());
        EXPECT_TRUE(std::get<Error>(other).is(KivoError::Code::httpStatus));
    }
}
