#include "app/SetupLink.h"

#include "config/Utf8Text.h"

namespace velmora::SetupLink {
namespace {

bool isAsciiAlpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

int hexValue(char c)
{
    if (isAsciiDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Percent-decoding as URL components do it: "+" is an ordinary character, and a "%" that is
// not followed by two hex digits, or escapes that do not spell UTF-8, make the text undecodable.
std::optional<std::string> percentDecode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size())
            return std::nullopt;
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    if (!Utf8Text::isValid(out))
        return std::nullopt;
    return out;
}

} // namespace

std::optional<std::string> scheme(std::string_view url)
{
    // scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":"
    const auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0 || !isAsciiAlpha(url[0]))
        return std::nullopt;
    std::string lowered;
    lowered.reserve(colon);
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = url[i];
        if (!isAsciiAlpha(c) && !isAsciiDigit(c) && c != '+' && c != '-' && c != '.')
            return std::nullopt;
        lowered += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return lowered;
}

bool isSetupLink(std::string_view url)
{
    const auto found = scheme(url);
    return found && *found == kScheme;
}

std::optional<std::vector<Parameter>> parseParameters(std::string_view text)
{
    std::vector<Parameter> result;
    if (text.empty())
        return result;
    std::size_t start = 0;
    while (true) {
        const auto end = text.find('&', start);
        const auto pair =
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        Parameter parameter;
        const auto equals = pair.find('=');
        auto name = percentDecode(pair.substr(0, equals));
        if (!name)
            return std::nullopt;
        parameter.name = std::move(*name);
        if (equals != std::string_view::npos) {
            auto value = percentDecode(pair.substr(equals + 1));
            if (!value)
                return std::nullopt;
            parameter.value = std::move(*value);
        }
        result.push_back(std::move(parameter));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return result;
}

std::vector<Parameter> parameters(std::string_view url)
{
    // The fragment runs from the first "#" to the end, "?" and "#" included; the query runs from
    // the first "?" before it. Host, path, port and user are never read.
    const auto hash = url.find('#');
    const auto beforeFragment = url.substr(0, hash);
    std::vector<Parameter> result;
    if (const auto question = beforeFragment.find('?'); question != std::string_view::npos) {
        // A query that cannot be decoded counts as having no parameters, as when the whole
        // link fails to parse; the fragment is still read, since it may carry the key.
        if (auto query = parseParameters(beforeFragment.substr(question + 1)))
            result = std::move(*query);
    }
    if (hash != std::string_view::npos) {
        if (auto fragment = parseParameters(url.substr(hash + 1)))
            result.insert(result.end(), std::make_move_iterator(fragment->begin()),
                          std::make_move_iterator(fragment->end()));
    }
    return result;
}

KeyLookup findKey(std::string_view url)
{
    for (auto& parameter : parameters(url)) {
        if (parameter.name != "key" && parameter.name != "k")
            continue;
        if (!parameter.value)
            return {KeyLookup::Outcome::missing, {}};
        return {KeyLookup::Outcome::found, std::move(*parameter.value)};
    }
    return {KeyLookup::Outcome::missing, {}};
}

} // namespace velmora::SetupLink
