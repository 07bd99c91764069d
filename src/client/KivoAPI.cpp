/*
 * Sends one recording to the transcription service and turns the reply into text or a typed error.
 * `transcribe` builds the request around `multipartBody` and gives it to the HTTP client, whose
 * callback passes the finished transfer through `interpret` to the caller's completion. No state
 * is kept between requests except the endpoint address.
 */
#include "KivoAPI.h"

#include "ServiceAddress.h"
#include "Uuid.h"

#include <nlohmann/json.hpp>

#include <utility>

namespace velmora::KivoAPI {
namespace {

constexpr const char* kCRLF = "\r\n";

// Name and value go in unescaped, so neither may contain a quote or line break that would end its
// part early.
void field(std::string& body, const std::string& boundary, const std::string& name, const std::string& value)
{
    body += "--" + boundary + kCRLF;
    body += "Content-Disposition: form-data; name=\"" + name + "\"" + kCRLF;
    body += kCRLF;
    body += value + kCRLF;
}

KivoError httpError(int status)
{
    return KivoError{"Ошибка API: HTTP " + std::to_string(status), KivoError::Code::httpStatus};
}

} // namespace

std::string restURL()
{
    // Made once; a function-local static is safe against concurrent first use.
    static const std::string url = ServiceAddress::base() + "/v1/audio/transcriptions";
    return url;
}

bool setServiceBaseURLForProcess(const std::string& baseURL)
{
    return ServiceAddress::overrideForProcess(baseURL);
}

std::string multipartBody(const std::string& boundary, const std::string& wav, bool prettify,
                          const std::string& language)
{
    std::string body;
    // The 512 bytes leave room for the part headers and short fields, so that appending the audio
    // need not move the buffer.
    body.reserve(wav.size() + 512);
    field(body, boundary, "prettify", prettify ? "true" : "false");
    if (!language.empty() && language != "auto")
        field(body, boundary, "language", language);
    body += "--" + boundary + kCRLF;
    body += std::string("Content-Disposition: form-data; name=\"file\"; filename=\"audio.wav\"") + kCRLF;
    body += std::string("Content-Type: audio/wav") + kCRLF;
    body += kCRLF;
    body += wav;
    body += kCRLF;
    // The two dashes after the boundary mark the end of the whole body; without them the last part
    // is unterminated.
    body += "--" + boundary + "--" + kCRLF;
    return body;
}

Result<std::string> interpret(const platform::HttpResult& result)
{
    if (result.error)
        return Error(*result.error);
    // A reply that is not HTTP counts as status 0 and so ends as an error below.
    const int status = result.isHttp ? result.statusCode : 0;
    // Tested ahead of the status: a 401 without a body is reported as `emptyReply`.
    if (!result.body)
        return Error(KivoError{"Пустой ответ API", KivoError::Code::emptyReply});
    if (status == 200) {
        // With exceptions off, broken JSON yields a discarded value, which is not an object and
        // falls through to the error.
        auto json = nlohmann::json::parse(*result.body, nullptr, /*allow_exceptions=*/false);
        if (json.is_object()) {
            auto text = json.find("text");
            if (text != json.end() && text->is_string())
                return text->get<std::string>();
            // An object without a string `text` is a success with nothing recognised.
            return std::string();
        }
        return Error(httpError(status));
    }
    if (status == 401)
        return Error(KivoError{"API-ключ не принят (401)", KivoError::Code::keyRejected});
    return Error(httpError(status));
}

void transcribe(platform::HttpClient& http, std::string wav, std::string apiKey, bool prettify,
                std::string language, std::function<void(Result<std::string>)> completion)
{
    // The header and the body must carry the same boundary, or the server cannot split the parts.
    const std::string boundary = "KivoD-" + Uuid::random();

    platform::HttpRequest request;
    request.method = "POST";
    request.url = restURL();
    request.timeoutSeconds = 60;
    request.headers.emplace_back("Content-Type", "multipart/form-data; boundary=" + boundary);
    request.headers.emplace_back("X-API-Key", std::move(apiKey));
    request.body = multipartBody(boundary, wav, prettify, language);

    http.send(std::move(request), [completion = std::move(completion)](platform::HttpResult result) {
        completion(interpret(result));
    });
}

} // namespace velmora::KivoAPI
