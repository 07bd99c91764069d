#include "platform/linux/evdev/EvdevKeyTranslator.h"

#include "platform/linux/x11/KeyCodeTable.h"

#include <iterator>

namespace velmora::linux_backend {

namespace {

struct Modifier {
    std::uint16_t evdev;
    std::uint16_t keyCode;
    std::uint64_t flags;
};

// Physical keys, as the device reports them: a right Alt that the layout turns into AltGr is
// still the right Alt key the user holds.
constexpr Modifier kModifiers[] = {
    {KEY_RIGHTALT, 61, KeyCodeTable::kOptionMask | KeyCodeTable::kRightOptionBit},
    {KEY_LEFTALT, 58, KeyCodeTable::kOptionMask},
    {KEY_RIGHTMETA, 54, KeyCodeTable::kCommandMask | KeyCodeTable::kRightCommandBit},
    {KEY_LEFTMETA, 55, KeyCodeTable::kCommandMask},
    {KEY_RIGHTCTRL, 62, KeyCodeTable::kControlMask | KeyCodeTable::kRightControlBit},
    {KEY_LEFTCTRL, 59, KeyCodeTable::kControlMask},
    {KEY_RIGHTSHIFT, 60, KeyCodeTable::kShiftMask},
    {KEY_LEFTSHIFT, 56, KeyCodeTable::kShiftMask},
    {KEY_FN, 63, KeyCodeTable::kFunctionMask},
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
