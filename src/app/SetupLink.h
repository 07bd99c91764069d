#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

/// Reading personal setup links: URLs of the application's scheme that carry the access key
/// as a "key" or "k" parameter in the query or in the fragment.
namespace SetupLink {

inline constexpr std::string_view kScheme = "velmora";

/// One name=value pair. `value` is absent when the name stands without "=".
struct Parameter {
    std::string name;
    std::optional<std::string> value;
    bool operator==(const Parameter&) const = default;
};

/// What a setup link says about the key.
struct KeyLookup {
    enum class Outcome {
        /// The first "key"/"k" parameter carries a value (possibly empty): `key` holds it.
        found,
        /// No "key"/"k" parameter, or the first one has no value.
        missing,
    };
    Outcome outcome = Outcome::missing;
    std::string key;
};

/// The URL's scheme in lower case, or nothing when the text does not start with one.
std::optional<std::string> scheme(std::string_view url);

/// True when the URL has the application's scheme, in any letter case.
bool isSetupLink(std::string_view url);

/// Splits a query-style text ("a=1&b&c=") into percent-decoded parameters, in order.
/// Nothing when the text cannot be decoded (a bad percent escape, or bytes that are not UTF-8).
std::optional<std::vector<Parameter>> parseParameters(std::string_view text);

/// The query's parameters followed by the fragment's, each part read by `parseParameters`;
/// a part that cannot be decoded contributes nothing.
std::vector<Parameter> parameters(std::string_view url);

/// The first "key" or "k" parameter decides; later ones are never looked at.
KeyLookup findKey(std::string_view url);

} // namespace SetupLink
} // namespace velmora
