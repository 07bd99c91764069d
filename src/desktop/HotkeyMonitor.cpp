#include "HotkeyMonitor.h"

#include <utility>

namespace velmora {

using platform::KeyEvent;

HotkeyMonitor::HotkeyMonitor(std::shared_ptr<platform::KeyMonitor> keys, HotkeyKind kind)
    : kind(kind), keys_(std::move(keys))
{
}

HotkeyMonitor::~HotkeyMonitor()
{
    // The handlers would do nothing once we are gone; removing them keeps the system's list clean.
    stop();
}

void HotkeyMonitor::start()
{
    stop();
    if (!keys_)
        return;
    std::weak_ptr<HotkeyMonitor> weak = weak_from_this();

    keep(keys_->addGlobalMonitor(platform::kFlagsChangedMask, [weak](const KeyEvent& event) {
        if (auto self = weak.lock())
            self->handleFlags(event);
    }));
    keep(keys_->addLocalMonitor(platform::kFlagsChangedMask,
                                [weak](const KeyEvent& event) -> std::optional<KeyEvent> {
                                    if (auto self = weak.lock())
                                        self->handleFlags(event);
                                    return event; // never swallow: the focused window still gets it
                                }));
    keep(keys_->addGlobalMonitor(platform::kKeyDownMask, [weak](const KeyEvent& event) {
        if (auto self = weak.lock())
            self->handleKeyDown(event);
    }));
    keep(keys_->addLocalMonitor(platform::kKeyDownMask,
                                [weak](const KeyEvent& event) -> std::optional<KeyEvent> {
                                    if (auto self = weak.lock())
                                        self->handleKeyDown(event);
                                    return event;
                                }));
}

void HotkeyMonitor::stop()
{
    // Swap first: a removal may re-enter through a handler that restarts us.
    auto tokens = std::exchange(monitors_, {});
    if (keys_)
        for (auto token : tokens)
            keys_->removeMonitor(token);
    isDown_ = false;
}

void HotkeyMonitor::keep(std::optional<platform::MonitorToken> token)
{
    if (token)
        monitors_.push_back(*token);
}

void HotkeyMonitor::handleFlags(const KeyEvent& event)
{
    if (event.keyCode != keyCode(kind))
        return; // another modifier, the left twin included
    const bool pressed = (event.modifierFlags & flagBit(kind)) != 0;
    if (pressed == isDown_)
        return; // a repeated report of the same edge
    // Updated before the callback so a callback that restarts the monitor sees the new value.
    isDown_ = pressed;
    auto callback = pressed ? onDown : onUp; // a copy: the callback may replace itself
    if (callback)
        callback();
}

void HotkeyMonitor::handleKeyDown(const KeyEvent& event)
{
    if (auto callback = onOtherKey)
        callback(event.keyCode);
}

} // namespace velmora
