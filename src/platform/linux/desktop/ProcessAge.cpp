/*
 * Works out the age of this process by taking its start tick from /proc/self/stat, turning it into
 * seconds and subtracting that from the time since boot.
 */
#include "platform/linux/desktop/ProcessAge.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <string>
#include <time.h>
#include <unistd.h>

namespace velmora::linux_backend {

std::optional<unsigned long long> processStartTicks(std::string_view statLine)
{
    // "pid (name) state ppid …": the start time is field 22, the 20th after the name.
    const auto nameEnd = statLine.rfind(')');
    if (nameEnd == std::string_view::npos)
        return std::nullopt;
    std::string_view rest = statLine.substr(nameEnd + 1);
    // The word after the name is field 3, the state; each round skips spaces and drops one word,
    // so round 22 begins at the start time.
    for (int field = 3; field <= 22; ++field) {
        const auto start = rest.find_first_not_of(' ');
        if (start == std::string_view::npos)
            return std::nullopt;
        rest.remove_prefix(start);
        const auto end = std::min(rest.find(' '), rest.size());
        if (field == 22) {
            unsigned long long ticks = 0;
            const auto [next, error] = std::from_chars(rest.data(), rest.data() + end, ticks);
            // The whole word must be a number that fits: "123x" stops the parse early and gives
            // nothing.
            if (error != std::errc() || next != rest.data() + end)
                return std::nullopt;
            return ticks;
        }
        rest.remove_prefix(end);
    }
    return std::nullopt;
}

std::optional<double> processAgeSeconds()
{
    std::ifstream stat("/proc/self/stat");
    // If the file cannot be read the line stays empty, and processStartTicks finds no parenthesis
    // in it.
    const std::string line((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto ticks = processStartTicks(line);
    const long perSecond = ::sysconf(_SC_CLK_TCK);
    timespec now{};
    if (!ticks || perSecond <= 0 || ::clock_gettime(CLOCK_BOOTTIME, &now) != 0)
        return std::nullopt;
    // For example, 12345 ticks at 100 per second are 123.45 s; with the clock at 125.00 s the age
    // is 1.55 s.
    const double age = static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9 -
                       static_cast<double>(*ticks) / static_cast<double>(perSecond);
    // The start time has the tick's resolution: a process younger than one tick reads as none.
    return age > 0 ? age : 0;
}

} // namespace velmora::linux_backend
