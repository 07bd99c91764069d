/*
 * Holds the one service address of the process behind a mutex. The first call of `base` settles
 * it, from the override if there is one and otherwise from the build, and `webSocketBase` derives
 * its form from that.
 */
#include "ServiceAddress.h"

#include "config/BuildConfig.h"

#include <mutex>

namespace velmora::ServiceAddress {
namespace {

struct State {
    std::mutex mutex;
    std::optional<std::string> fixed;    // set on first read, never changed afterwards
    std::optional<std::string> override; // only ever set by test programs and tools
};

State& state()
{
    static State instance;
    return instance;
}

std::string normalised(std::string url)
{
    // Removes every trailing slash, since callers append paths that begin with one.
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    return url;
}

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

std::string base()
{
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.fixed)
        s.fixed = normalised(s.override ? *s.override : std::string(build::kServiceBaseURL));
    return *s.fixed;
}

std::optional<std::string> webSocketBase()
{
    // This read fixes the address too, so an override fails afterwards.
    const std::string url = base();
    if (startsWith(url, "https://"))
        return "wss://" + url.substr(8);
    if (startsWith(url, "http://"))
        return "ws://" + url.substr(7);
    return std::nullopt;
}

bool overrideForProcess(const std::string& baseURL)
{
    if (!startsWith(baseURL, "http://") && !startsWith(baseURL, "https://"))
        return false;
    auto& s = state();
    std::lock_guard lock(s.mutex);
    // Checked and stored under one lock, so no first read can slip in between.
    if (s.fixed)
        return false;
    s.override = baseURL;
    return true;
}

} // namespace velmora::ServiceAddress
