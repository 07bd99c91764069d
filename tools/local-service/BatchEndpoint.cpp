/*
 * Decides the reply to one transcription upload. The request is copied into the record before
 * anything is judged, so a refused one still leaves its headers, its body and, where they could be
 * parsed, its parts. A scripted status or body then takes precedence; otherwise the key, the
 * boundary, the multipart syntax and the parts are checked in that order, and the first failure
 * decides the refusal.
 */
#include "BatchEndpoint.h"

#include "Multipart.h"
#include "WavHeader.h"

#include <nlohmann/json.hpp>

namespace velmora::localservice::BatchEndpoint {
namespace {

Answer refuse(int status, const std::string& why)
{
    // The replace handler turns invalid UTF-8 into U+FFFD, where the default one would make dump
    // throw.
    return {status,
            nlohmann::json{{"error", why}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
            why};
}

// Checks the parts in the order the client sends them: prettify, an optional language, file.
std::string partsProblem(const std::vector<RecordedPart>& parts)
{
    // Has to come first: the front, middle and back accesses below rely on this count.
    if (parts.size() < 2 || parts.size() > 3)
        return "expected 2 or 3 parts";
    const auto& prettify = parts.front();
    if (prettify.name != "prettify" || (prettify.body != "true" && prettify.body != "false"))
        return "first part must be prettify=true|false";
    if (parts.size() == 3 && (parts[1].name != "language" || parts[1].body.empty()))
        return "middle part must be a non-empty language";
    const auto& file = parts.back();
    if (file.name != "file" || file.filename != "audio.wav" || file.contentType != "audio/wav")
        return "last part must be the file audio.wav of type audio/wav";
    auto wavProblem = WavHeader::problem(file.body);
    return wavProblem.empty() ? std::string() : "bad WAV: " + wavProblem;
}

} // namespace

Answer answer(const HttpHead& head, std::string body, const ServiceScript& script, RecordedRequest& record)
{
    record.method = head.method;
    record.target = head.target;
    record.headers = head.headers;
    record.body = std::move(body);

    std::string multipartError;
    auto boundary = Multipart::boundaryOf(headerValue(head.headers, "Content-Type").value_or(""));
    std::optional<std::vector<RecordedPart>> parts;
    if (boundary) {
        parts = Multipart::parse(record.body, *boundary, multipartError);
        if (parts)
            record.parts = *parts;
    }

    // With only a status of 503, the usual transcript JSON goes out under 503; with only a body,
    // that body goes out with 200. A scripted reply needs neither a key nor a well-formed upload.
    if (script.httpStatus || script.httpBody) {
        const int status = script.httpStatus.value_or(200);
        std::string answerBody = script.httpBody
                                     ? *script.httpBody
                                     : nlohmann::json{{"text", script.transcript}}.dump(
                                           -1, ' ', false, nlohmann::json::error_handler_t::replace);
        return {status, std::move(answerBody), "scripted answer"};
    }

    auto key = headerValue(head.headers, "X-API-Key");
    // Without a list of accepted keys any non-empty key will do; a list that is present but empty
    // refuses every key.
    if (!key || key->empty() || (script.acceptedKeys && !script.acceptedKeys->count(*key)))
        return refuse(401, "access key not accepted");
    if (!boundary)
        return refuse(400, "Content-Type must be multipart/form-data with a boundary");
    if (!parts)
        return refuse(400, "unreadable multipart body: " + multipartError);
    if (auto problem = partsProblem(*parts); !problem.empty())
        return refuse(400, problem);

    return {200,
            nlohmann::json{{"text", script.transcript}}.dump(-1, ' ', false,
                                                             nlohmann::json::error_handler_t::replace),
            "answered with the given transcript (" + std::to_string(parts->back().body.size()) +
                " bytes of WAV)"};
}

} // namespace velmora::localservice::BatchEndpoint
