#pragma once

#include <ostream>
#include <string>

namespace velmora::testing {

/// A readable, unique-enough parameterised test name from a case's description: its ASCII
/// letters and digits, each word capitalised.
inline std::string testName(const char* what)
{
    std::string name;
    bool upper = true;
    for (const char* p = what; *p; ++p) {
        const char c = *p;
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum) {
            upper = true;
            continue;
        }
        name += upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        upper = false;
    }
    return name;
}

/// Prints a table's case by its description (its `what` or `name`) where the framework would
/// otherwise print the case's bytes. Each table declares `PrintTo` for its case type with it.
template <typename Case> void printCase(const Case& c, std::ostream* os)
{
    if constexpr (requires { c.what; })
        *os << c.what;
    else
        *os << c.name;
}

} // namespace velmora::testing
