/*
 * Merges two sources of hotkey events for the installed monitors. Events from the inner monitor
 * pass through a wrapper that notes which hotkey keys the devices hold, while control commands are
 * turned into synthetic key events and handed to the global handlers directly. The command side
 * keeps its own state: whether the hotkey is held, a release still waiting on the main queue, and
 * the time of a release that came without a press. The device notes serve to drop commands that
 * merely repeat a key already reported.
 */
#include "platform/linux/desktop/ControlKeyMonitor.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace velmora::linux_backend {

namespace {

// Every hotkey the settings can name: the monitor of the controller listens to one of them
// and ignores the others, so a command never needs to know which one is configured.
constexpr const auto& kHotkeys = platform::kHotkeyKeys;
constexpr platform::KeyCode kEscape = platform::key::escape;

} // namespace

ControlKeyMonitor::ControlKeyMonitor(std::shared_ptr<platform::KeyMonitor> inner,
                                     std::shared_ptr<platform::MainQueue> mainQueue,
                                     std::shared_ptr<platform::Clock> clock)
    : inner_(std::move(inner)), mainQueue_(std::move(mainQueue)), clock_(std::move(clock))
{
}

ControlKeyMonitor::~ControlKeyMonitor()
{
    // The waiting release captures a bare this, so it must not run once the monitor is gone.
    if (pendingRelease_)
        pendingRelease_->cancel();
}

void ControlKeyMonitor::setKeymapChangeHandler(std::function<void()> handler)
{
    // Kept for a desktop shortcut that is set only later.
    keymapChanged_ = handler;
    if (inner_)
        inner_->setKeymapChangeHandler(handler);
    if (desktopShortcut_)
        desktopShortcut_->setKeymapChangeHandler(std::move(handler));
}

std::string ControlKeyMonitor::desktopKeyTitle() const
{
    // With no chosenKeyReaches_ set, the chosen key counts as not reaching us and the desktop's
    // key is named.
    if (!desktopShortcut_ || (chosenKeyReaches_ && chosenKeyReaches_()))
        return {};
    return desktopShortcut_->desktopKeyTitle();
}

void ControlKeyMonitor::setDesktopShortcut(std::shared_ptr<platform::KeyMonitor> shortcut,
                                           std::function<bool()> chosenKeyReaches)
{
    desktopShortcut_ = std::move(shortcut);
    chosenKeyReaches_ = std::move(chosenKeyReaches);
    if (desktopShortcut_ && keymapChanged_)
        desktopShortcut_->setKeymapChangeHandler(keymapChanged_);
}

std::optional<platform::MonitorToken>
ControlKeyMonitor::addGlobalMonitor(std::uint64_t mask,
                                    std::function<void(const platform::KeyEvent&)> handler)
{
    // Keeps the unwrapped handler: commands delivered through it leave the device notes alone.
    Installed entry{mask, handler, std::nullopt};
    if (inner_) {
        // Captures the shared notes and the clock instead of this, so the wrapper stays valid if
        // the inner monitor outlives this object.
        auto noted = [keys = deviceKeys_, clock = clock_,
                      handler = std::move(handler)](const platform::KeyEvent& event) {
            if (event.type == platform::KeyEvent::Type::flagsChanged)
                for (const platform::HotkeyKey& code : kHotkeys)
                    if (event.keyCode == code.key) {
                        if (event.modifierFlags & code.flag) {
                            keys->held.insert(code.key);
                        } else if (keys->held.erase(code.key)) {
                            // Only a key noted as down counts as let go, so when several global
                            // monitors report the same release, the first one sets the time.
                            keys->releasedAt = clock->now();
                        }
                    }
            handler(event);
        };
        entry.innerToken = inner_->addGlobalMonitor(mask, std::move(noted));
    }
    // The caller gets our token even when the inner monitor gave none, because commands still
    // reach the handler.
    const platform::MonitorToken token = nextToken_++;
    installed_.emplace(token, std::move(entry));
    return token;
}

std::optional<platform::MonitorToken> ControlKeyMonitor::addLocalMonitor(
    std::uint64_t mask, std::function<std::optional<platform::KeyEvent>(const platform::KeyEvent&)> handler)
{
    // Commands reach the global monitors only: one command is one event, never two.
    Installed entry{mask, nullptr, std::nullopt};
    if (inner_)
        entry.innerToken = inner_->addLocalMonitor(mask, std::move(handler));
    const platform::MonitorToken token = nextToken_++;
    installed_.emplace(token, std::move(entry));
    return token;
}

void ControlKeyMonitor::removeMonitor(platform::MonitorToken token)
{
    auto found = installed_.find(token);
    if (found == installed_.end())
        return;
    if (inner_ && found->second.innerToken)
        inner_->removeMonitor(*found->second.innerToken);
    installed_.erase(found);
}

bool ControlKeyMonitor::echoOfDeviceKey() const
{
    // If the devices saw the last key let go at 10.0, a press command at 10.3 is an echo and one
    // at 10.6 is not.
    return innerSeesBoundKeys_ && deviceKeys_->held.empty() && deviceKeys_->releasedAt &&
           clock_->now() - *deviceKeys_->releasedAt <= kDeviceEchoSeconds;
}

void ControlKeyMonitor::perform(ControlCommand command, std::optional<double> age)
{
    // Set before the echo check: even a dropped command shows that a binding is in place.
    commanded_ = true;
    // When the sender began, never before an earlier command's: events stay in their order.
    std::optional<double> at;
    if (age && *age > 0) {
        const double now = clock_->now();
        // With now 100, age 0.2 and the last command at 99.9, this gives 99.9, not 99.8. The inner
        // min keeps the lower bound from passing the upper one, which std::clamp requires.
        at = std::clamp(now - *age, std::min(lastCommandAt_, now), now);
        lastCommandAt_ = *at;
    } else {
        lastCommandAt_ = clock_->now();
    }
    if ((command == ControlCommand::press || command == ControlCommand::toggle) && echoOfDeviceKey())
        return;
    switch (command) {
    case ControlCommand::press: {
        // A release at 5.0 with nothing held and a press at 5.1 make a tap: down, then up at once,
        // so the hotkey does not stay held. A press at 5.4 starts an ordinary hold.
        const bool overtaken = unmatchedReleaseAt_ && !held_ &&
                               clock_->now() - *unmatchedReleaseAt_ <= kOvertakingReleaseSeconds;
        unmatchedReleaseAt_.reset();
        hotkey(true, at);
        if (overtaken)
            hotkey(false, at);
        break;
    }
    case ControlCommand::release:
        // During a held-back toggle the release goes on to hotkey, which cancels the waiting one
        // and lets go now.
        if (!held_ && !pendingRelease_) {
            unmatchedReleaseAt_ = clock_->now();
            break;
        }
        hotkey(false, at);
        break;
    case ControlCommand::toggle:
        if (pendingRelease_)
            break; // the stop is already on its way
        if (!held_) {
            hotkey(true);
            break;
        }
        // Toggles at 2.00 and 2.15 leave 0.25 s to wait, so the release comes at 2.40. Without a
        // main queue it comes at once.
        if (const double early = kToggleMinimumHoldSeconds - (clock_->now() - heldSince_);
            early > 0 && mainQueue_) {
            pendingRelease_ = mainQueue_->postDelayed(early, [this] {
                // Cleared first, so that hotkey does not cancel the very item that is running.
                pendingRelease_.reset();
                hotkey(false);
            });
            break;
        }
        hotkey(false);
        break;
    case ControlCommand::cancel: {
        // Forgotten here, or a press soon after the cancel would be taken for an overtaken tap and
        // released at once.
        unmatchedReleaseAt_.reset();
        platform::KeyEvent escape;
        escape.type = platform::KeyEvent::Type::keyDown;
        escape.keyCode = kEscape;
        // Goes out before the release below, so handlers see Escape while the hotkey is still
        // down.
        deliver(escape, platform::kKeyDownMask);
        // A cancelled hold is over: the next toggle starts a new one instead of releasing.
        if (held_)
            hotkey(false);
        break;
    }
    }
}

void ControlKeyMonitor::hotkey(bool down, std::optional<double> at)
{
    if (pendingRelease_) {
        pendingRelease_->cancel();
        pendingRelease_.reset();
    }
    // Updated before any event goes out, so a handler that asks held() gets the new state.
    held_ = down;
    if (down)
        heldSince_ = clock_->now();
    // While this is set, hotkeyUnavailableReason reports no obstacle. The previous value is
    // restored afterwards, so a command performed from within a handler does not clear the flag
    // for the outer one.
    const bool outer = std::exchange(deliveringCommand_, true);
    for (const platform::HotkeyKey& code : kHotkeys) {
        platform::KeyEvent event;
        event.type = platform::KeyEvent::Type::flagsChanged;
        event.keyCode = code.key;
        event.modifierFlags = down ? code.flag : 0;
        event.at = at;
        deliver(event, platform::kFlagsChangedMask);
    }
    deliveringCommand_ = outer;
}

void ControlKeyMonitor::deliver(const platform::KeyEvent& event, std::uint64_t mask)
{
    // A handler may remove or add monitors; call those installed when the event came.
    std::vector<std::function<void(const platform::KeyEvent&)>> handlers;
    for (const auto& [token, entry] : installed_)
        if (entry.handler && (entry.mask & mask))
            handlers.push_back(entry.handler);
    // Works from the copies: a monitor removed by an earlier handler still gets this event, and
    // one added meanwhile does not.
    for (const auto& handler : handlers)
        handler(event);
}

} // namespace velmora::linux_backend
