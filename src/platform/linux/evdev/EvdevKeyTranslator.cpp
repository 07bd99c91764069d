#include "platform/linux/evdev/EvdevKeyTranslator.h"

#include "platform/linux/x11/KeyCodeTable.h"

#include <iterator>

namespace velmora::linux_backend {

namespace {

struct Modifier {
    std::uint16_t evdev;
    platform::KeyCode keyCode;
    platform::ModifierFlags flags;
};

// Physical keys, as the device reports them: a right Alt that the layout turns into AltGr is
// still the right Alt key the user holds.
constexpr Modifier kModifiers[] = {
    {KEY_RIGHTALT, platform::key::rightAlt, platform::modifier::alt | platform::modifier::rightAlt},
    {KEY_LEFTALT, platform::key::leftAlt, platform::modifier::alt},
    {KEY_RIGHTMETA, platform::key::rightSuper, platform::modifier::super | platform::modifier::rightSuper},
    {KEY_LEFTMETA, platform::key::leftSuper, platform::modifier::super},
    {KEY_RIGHTCTRL, platform::key::rightControl,
     platform::modifier::control | platform::modifier::rightControl},
    {KEY_LEFTCTRL, platform::key::leftControl, platform::modifier::control},
    {KEY_RIGHTSHIFT, platform::key::rightShift, platform::modifier::shift},
    {KEY_LEFTSHIFT, platform::key::leftShift, platform::modifier::shift},
    {KEY_FN, platform::key::fn, platform::modifier::fn},
};

const Modifier* modifierFor(std::uint16_t code)
{
    for (const Modifier& modifier : kModifiers)
        if (modifier.evdev == code)
            return &modifier;
    return nullptr;
}

} // namespace

void EvdevKeyTranslator::reset()
{
    flags_ = 0;
    held_ = 0;
}

std::optional<platform::KeyEvent> EvdevKeyTranslator::translate(const input_event& event)
{
    if (event.type == EV_SYN && event.code == SYN_DROPPED) {
        reset();
        return std::nullopt;
    }
    if (event.type != EV_KEY || event.value < 0 || event.value > 2)
        return std::nullopt;
    // Mouse and joystick buttons share the key event type; only keyboard keys count.
    if (event.code >= BTN_MISC && event.code < KEY_OK)
        return std::nullopt;
    if (const Modifier* modifier = modifierFor(event.code)) {
        if (event.value == 2)
            return std::nullopt; // modifiers report changes only, never their repeats
        // The word is rebuilt from every held modifier, so releasing one of two held twins keeps
        // the shared mask.
        const std::uint32_t bit = 1u << (modifier - kModifiers);
        held_ = event.value == 1 ? (held_ | bit) : (held_ & ~bit);
        flags_ = 0;
        for (std::size_t i = 0; i < std::size(kModifiers); ++i)
            if (held_ & (1u << i))
                flags_ |= kModifiers[i].flags;
        platform::KeyEvent out;
        out.type = platform::KeyEvent::Type::flagsChanged;
        out.keyCode = modifier->keyCode;
        out.modifierFlags = flags_;
        return out;
    }
    if (event.value == 0)
        return std::nullopt;
    platform::KeyEvent out;
    out.type = platform::KeyEvent::Type::keyDown;
    out.keyCode = KeyCodeTable::keyCodeForX(event.code + 8u);
    out.modifierFlags = flags_;
    return out;
}

} // namespace velmora::linux_backend
