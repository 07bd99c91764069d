#include "HotkeyMonitor.h"

#include <iterator>
#include <utility>

namespace velmora {

using platform::KeyEvent;

namespace {

// The device-independent flag of each modifier key's family that can make a shortcut or a layout
// switch (Caps Lock is a lock, not a modifier one holds, and counts for nothing here).
platform::ModifierFlags familyFlag(platform::KeyCode keyCode)
{
    namespace key = platform::key;
    namespace modifier = platform::modifier;
    switch (keyCode) {
    case key::leftShift:
    case key::rightShift:
        return modifier::shift;
    case key::leftControl:
    case key::rightControl:
        return modifier::control;
    case key::leftAlt:
    case key::rightAlt:
        return modifier::alt;
    case key::leftSuper:
    case key::rightSuper:
        return modifier::super;
    default: // Fn included: keyboards combine it in firmware, it never makes a shortcut or a layout switch
        return 0;
    }
}

} // namespace

HotkeyMonitor::HotkeyMonitor(std::shared_ptr<platform::KeyMonitor> keys, HotkeyKind initialKind)
    : kind(initialKind), keys_(std::move(keys))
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
    othersHeld_.clear();
}

std::string HotkeyMonitor::unavailableReason() const
{
    return keys_ ? keys_->hotkeyUnavailableReason(keyCode(kind)) : std::string();
}

void HotkeyMonitor::keep(std::optional<platform::MonitorToken> token)
{
    if (token)
        monitors_.push_back(*token);
}

void HotkeyMonitor::handleFlags(const KeyEvent& event)
{
    // Every event carries the whole modifier word: a key whose family flag is clear is up,
    // whatever release we may have missed.
    for (auto it = othersHeld_.begin(); it != othersHeld_.end();)
        it = (event.modifierFlags & familyFlag(*it)) ? std::next(it) : othersHeld_.erase(it);
    if (event.keyCode != keyCode(kind)) {
        handleOtherModifier(event); // another modifier, the left twin included
        return;
    }
    const bool pressed = (event.modifierFlags & flagBit(kind)) != 0;
    if (pressed == isDown_)
        return; // a repeated report of the same edge
    // With another modifier held the key completes a shortcut or a layout switch (Shift+Alt),
    // and a key that is AltGr or a layout switch on this keymap types or switches: neither is
    // dictation, and neither may open the microphone.
    if (pressed && (!othersHeld_.empty() || !unavailableReason().empty()))
        return;
    // Updated before the callback so a callback that restarts the monitor sees the new value.
    isDown_ = pressed;
    auto callback = pressed ? onDown : onUp; // a copy: the callback may replace itself
    if (!callback)
        return;
    eventTime_ = event.at;
    callback();
    eventTime_.reset();
}

void HotkeyMonitor::handleOtherModifier(const KeyEvent& event)
{
    const platform::ModifierFlags family = familyFlag(event.keyCode);
    if (family == 0)
        return;
    // Set after the event and not yet held: a press. Anything else is a release (the family's
    // flag may stay set while the twin is still held).
    if ((event.modifierFlags & family) == 0 || othersHeld_.count(event.keyCode) != 0) {
        othersHeld_.erase(event.keyCode);
        return;
    }
    othersHeld_.insert(event.keyCode);
    // Pressed while the hotkey is held: it counts like a typed key, so Alt+Shift switching the
    // layout never starts a recording that goes on by itself.
    if (isDown_)
        if (auto callback = onOtherKey)
            callback(event.keyCode);
}

void HotkeyMonitor::handleKeyDown(const KeyEvent& event)
{
    if (auto callback = onOtherKey)
        callback(event.keyCode);
}

} // namespace velmora
