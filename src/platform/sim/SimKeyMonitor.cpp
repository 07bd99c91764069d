/*
 * Keeps global and local key monitors in a map by token and sends scripted key events to those
 * whose scope and mask match. Global handlers only observe an event, while local ones form a chain
 * that may change or swallow it. Both senders collect the matching tokens first and look each one
 * up again before its call, so handlers may alter the map. Scripted key names and unavailable
 * hotkeys are reported through one keymap handler.
 */
#include "SimKeyMonitor.h"

#include <utility>

namespace velmora::sim {

using platform::KeyEvent;
using platform::MonitorToken;

namespace {

std::uint64_t maskOf(const KeyEvent& event)
{
    return event.type == KeyEvent::Type::flagsChanged ? platform::kFlagsChangedMask : platform::kKeyDownMask;
}

} // namespace

std::optional<MonitorToken> SimKeyMonitor::addGlobalMonitor(std::uint64_t mask,
                                                            std::function<void(const KeyEvent&)> handler)
{
    Monitor monitor;
    // The zero is a placeholder; install puts in the real token once the request is accepted.
    monitor.info = {0, Scope::global, mask};
    monitor.global = std::move(handler);
    return install(std::move(monitor));
}

std::optional<MonitorToken>
SimKeyMonitor::addLocalMonitor(std::uint64_t mask,
                               std::function<std::optional<KeyEvent>(const KeyEvent&)> handler)
{
    Monitor monitor;
    monitor.info = {0, Scope::local, mask};
    monitor.local = std::move(handler);
    return install(std::move(monitor));
}

// Logs accepted and refused requests alike, and a refusal uses up no token.
std::optional<MonitorToken> SimKeyMonitor::install(Monitor monitor)
{
    const bool refused = monitor.info.scope == Scope::global ? refusesGlobal_ : refusesLocal_;
    if (refused) {
        requests_.push_back(monitor.info); // token 0: never handed out
        return std::nullopt;
    }
    monitor.info.token = nextToken_++;
    requests_.push_back(monitor.info);
    // Copied out first, because the monitor is moved into the map on the next step and the token
    // is still needed for the return.
    const MonitorToken token = monitor.info.token;
    monitors_.emplace(token, std::move(monitor));
    return token;
}

void SimKeyMonitor::removeMonitor(MonitorToken token)
{
    if (monitors_.erase(token) == 0)
        ++unknownRemovals_;
}

void SimKeyMonitor::setRefusesInstalls(Scope scope, bool refuses)
{
    (scope == Scope::global ? refusesGlobal_ : refusesLocal_) = refuses;
}

// Returns tokens rather than references, which would dangle if a handler removed a monitor during
// the round. Monitors added meanwhile are not in the list and first see the next event.
std::vector<MonitorToken> SimKeyMonitor::tokensFor(Scope scope, const KeyEvent& event) const
{
    std::vector<MonitorToken> tokens;
    for (const auto& [token, monitor] : monitors_)
        if (monitor.info.scope == scope && (monitor.info.mask & maskOf(event)) != 0)
            tokens.push_back(token);
    return tokens;
}

void SimKeyMonitor::sendToOtherApplication(const KeyEvent& event)
{
    if (!globalDelivery_)
        return;
    // Handlers may add or remove monitors; a monitor removed on the way is not called.
    for (MonitorToken token : tokensFor(Scope::global, event)) {
        auto found = monitors_.find(token);
        if (found == monitors_.end())
            continue;
        auto handler = found->second.global; // a copy survives the handler removing itself
        handler(event);
    }
}

std::optional<KeyEvent> SimKeyMonitor::sendToThisApplication(const KeyEvent& event)
{
    // Each handler gets what the one before it returned. If the first of two returns nothing, the
    // second is not called and the result is empty. Matching uses the original event, so a changed
    // type does not alter who is called.
    std::optional<KeyEvent> current = event;
    for (MonitorToken token : tokensFor(Scope::local, event)) {
        if (!current)
            break;
        auto found = monitors_.find(token);
        if (found == monitors_.end())
            continue;
        // Copied for the same reason as in the global case: removing its own monitor must not
        // destroy the function while it runs.
        auto handler = found->second.local;
        current = handler(*current);
    }
    return current;
}

KeyEvent SimKeyMonitor::flagsChanged(std::uint16_t keyCode, std::uint64_t modifierFlags)
{
    return {KeyEvent::Type::flagsChanged, keyCode, modifierFlags};
}

KeyEvent SimKeyMonitor::keyDown(std::uint16_t keyCode, std::uint64_t modifierFlags)
{
    return {KeyEvent::Type::keyDown, keyCode, modifierFlags};
}

std::vector<SimKeyMonitor::Installed> SimKeyMonitor::installed() const
{
    std::vector<Installed> result;
    for (const auto& [token, monitor] : monitors_)
        result.push_back(monitor.info); // tokens grow, so map order is installation order
    return result;
}

// An empty string means the key is available, which is why setHotkeyUnavailable erases the entry
// for an empty reason.
std::string SimKeyMonitor::hotkeyUnavailableReason(std::uint16_t keyCode)
{
    const auto it = unavailable_.find(keyCode);
    return it == unavailable_.end() ? std::string() : it->second;
}

void SimKeyMonitor::setKeymapChangeHandler(std::function<void()> handler)
{
    keymapChanged_ = std::move(handler);
}

void SimKeyMonitor::setHotkeyUnavailable(std::uint16_t keyCode, std::string reason)
{
    if (reason.empty())
        unavailable_.erase(keyCode);
    else
        unavailable_[keyCode] = std::move(reason);
    // Runs on every call, even if the stored reason is unchanged. The local copy lets the handler
    // install a replacement for itself while running.
    if (auto handler = keymapChanged_)
        handler();
}

void SimKeyMonitor::setDesktopKeyTitle(std::string title)
{
    desktopKey_ = std::move(title);
    if (auto handler = keymapChanged_)
        handler();
}

} // namespace velmora::sim
