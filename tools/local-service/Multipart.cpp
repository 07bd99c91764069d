/*
 * Splits a multipart/form-data body into its parts. boundaryOf takes the boundary from the
 * Content-Type header; parse walks the body from one delimiter to the next, hands each part's
 * headers to the request-head reader, and gets name and filename with the same parameter scanner
 * that finds the boundary. Failure gives an empty optional, and parse also puts the reason in
 * error, which it leaves untouched on success.
 */
#include "Multipart.h"

#include "HttpHead.h"

#include <algorithm>
#include <cctype>

namespace velmora::localservice::Multipart {
namespace {

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Reads `name=value` and `name="quoted value"` parameters after the first ";".
std::optional<std::string> parameter(const std::string& header, const std::string& wanted)
{
    // For form-data; name="file"; filename="audio.wav" the scan starts at the semicolon at index
    // 9, reads name as file, then jumps to the next semicolon for filename.
    std::size_t at = header.find(';');
    while (at != std::string::npos && at < header.size()) {
        ++at;
        while (at < header.size() && header[at] == ' ')
            ++at;
        auto equals = header.find('=', at);
        if (equals == std::string::npos)
            return std::nullopt;
        // Only the header's side is lowered, so wanted must be given in lower case.
        std::string name = lower(header.substr(at, equals - at));
        std::string value;
        at = equals + 1;
        if (at < header.size() && header[at] == '"') {
            ++at;
            while (at < header.size() && header[at] != '"') {
                // The backslash is dropped and the character after it taken literally, so an
                // escaped quote does not end the value.
                if (header[at] == '\\' && at + 1 < header.size())
                    ++at;
                value += header[at++];
            }
            at = header.find(';', at);
        } else {
            auto end = header.find(';', at);
            value = header.substr(at, end == std::string::npos ? std::string::npos : end - at);
            while (!value.empty() && value.back() == ' ')
                value.pop_back();
            at = end;
        }
        if (name == wanted)
            return value;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> boundaryOf(const std::string& contentType)
{
    if (lower(contentType.substr(0, contentType.find(';'))) != "multipart/form-data")
        return std::nullopt;
    auto boundary = parameter(contentType, "boundary");
    if (!boundary || boundary->empty() || boundary->size() > 70)
        return std::nullopt;
    return boundary;
}

std::optional<std::vector<RecordedPart>> parse(std::string_view body, const std::string& boundary,
                                               std::string& error)
{
    const std::string dash = "--" + boundary;
    const std::string delimiter = "\r\n" + dash;
    std::vector<RecordedPart> parts;

    // No preamble is expected, but one is allowed.
    std::size_t at;
    // At the very start no line break precedes the boundary, so the full delimiter would not match
    // there.
    if (body.substr(0, dash.size()) == dash) {
        at = dash.size();
    } else {
        auto first = body.find(delimiter);
        if (first == std::string_view::npos) {
            error = "no opening boundary";
            return std::nullopt;
        }
        at = first + delimiter.size();
    }

    for (;;) {
        // On each pass at stands just past a boundary. A body that closes at once yields an empty
        // list, not an error.
        if (body.substr(at, 2) == "--")
            return parts; // closing delimiter; whatever follows is epilogue
        if (body.substr(at, 2) != "\r\n") {
            error = "boundary not followed by a line break";
            return std::nullopt;
        }
        at += 2;
        auto headEnd = body.find("\r\n\r\n", at);
        auto emptyHead = body.substr(at, 2) == "\r\n";
        if (headEnd == std::string_view::npos && !emptyHead) {
            error = "part without a blank line after its headers";
            return std::nullopt;
        }
        RecordedPart part;
        std::size_t bodyStart;
        // Tested before headEnd is used: when a part has no headers, that search may have found a
        // blank line further on, even in a later part.
        if (emptyHead) {
            bodyStart = at + 2;
        } else {
            // Reuse the request-head reader by giving it a dummy request line.
            std::string head = "X / HTTP/1.1\r\n" + std::string(body.substr(at, headEnd + 4 - at));
            // The limit equals the text's own length, so parseHead cannot report it as too large.
            auto parsed = parseHead(head, head.size());
            if (parsed.status != HeadParse::Status::complete) {
                error = "unreadable part headers";
                return std::nullopt;
            }
            part.headers = parsed.head.headers;
            bodyStart = headEnd + 4;
        }
        auto next = body.find(delimiter, bodyStart);
        if (next == std::string_view::npos) {
            error = "no closing boundary";
            return std::nullopt;
        }
        // The line break before the boundary belongs to the delimiter, so a part holding true gets
        // a body of 4 bytes, not 6.
        part.body = body.substr(bodyStart, next - bodyStart);
        if (auto disposition = headerValue(part.headers, "Content-Disposition")) {
            part.name = parameter(*disposition, "name").value_or("");
            // Stays unset when the parameter is absent, whereas a missing name becomes an empty
            // string.
            part.filename = parameter(*disposition, "filename");
        }
        part.contentType = headerValue(part.headers, "Content-Type");
        parts.push_back(std::move(part));
        at = next + delimiter.size();
    }
}

} // namespace velmora::localservice::Multipart
