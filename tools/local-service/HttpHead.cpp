/*
 * Reads an HTTP request head from the start of a byte buffer and splits its target into path and
 * query. parseHead looks for the blank line first, which decides between asking for more bytes,
 * giving up on size and parsing. It then fills the result step by step, so a malformed head may
 * come back partly filled.
 */
#include "HttpHead.h"

namespace velmora::localservice {
namespace {

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

bool isToken(std::string_view text)
{
    if (text.empty())
        return false;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 32 || c >= 127 || c == ':')
            return false;
    }
    return true;
}

} // namespace

std::string HttpHead::path() const
{
    return target.substr(0, target.find('?'));
}

std::string HttpHead::query() const
{
    auto mark = target.find('?');
    return mark == std::string::npos ? std::string() : target.substr(mark + 1);
}

HeadParse parseHead(std::string_view bytes, std::size_t limit)
{
    HeadParse result;
    const auto end = bytes.find("\r\n\r\n");
    if (end == std::string_view::npos) {
        // With a limit of 100, 100 bytes without a blank line are still incomplete, while 101 are
        // too large.
        result.status = bytes.size() > limit ? HeadParse::Status::tooLarge : HeadParse::Status::incomplete;
        return result;
    }
    if (end + 4 > limit) {
        result.status = HeadParse::Status::tooLarge;
        return result;
    }
    result.length = end + 4;
    // Set ahead of the checks so that each early return below reports malformed.
    result.status = HeadParse::Status::malformed;

    // Keeps the line break that ends the last line but not the blank line's own, so nextLine finds
    // one on every call and the header loop ends on an empty rest.
    std::string_view rest = bytes.substr(0, end + 2);
    auto nextLine = [&rest]() {
        auto eol = rest.find("\r\n");
        auto line = rest.substr(0, eol);
        rest.remove_prefix(eol + 2);
        return line;
    };

    auto requestLine = nextLine();
    auto firstSpace = requestLine.find(' ');
    auto lastSpace = requestLine.rfind(' ');
    if (firstSpace == std::string_view::npos || firstSpace == lastSpace)
        return result;
    auto method = requestLine.substr(0, firstSpace);
    auto target = requestLine.substr(firstSpace + 1, lastSpace - firstSpace - 1);
    auto version = requestLine.substr(lastSpace + 1);
    // Two spaces after the method leave a space at the front of the target, which is refused here.
    if (!isToken(method) || target.empty() || target.find(' ') != std::string_view::npos ||
        version.substr(0, 5) != "HTTP/")
        return result;
    result.head.method = method;
    result.head.target = target;
    result.head.version = version;

    while (!rest.empty()) {
        auto line = nextLine();
        auto colon = line.find(':');
        // A space before the colon stays in the name and fails isToken, as does a continuation
        // line that starts with a space.
        if (colon == std::string_view::npos || !isToken(line.substr(0, colon)))
            return result;
        result.head.headers.emplace_back(std::string(line.substr(0, colon)),
                                         std::string(trimmed(line.substr(colon + 1))));
    }
    result.status = HeadParse::Status::complete;
    return result;
}

} // namespace velmora::localservice
