/*
 * Judges from Xlib's keymap whether a key can serve as the hotkey and words a Russian reason when
 * it cannot. The right-hand modifiers are looked up by fixed X keycode and checked in every layout
 * group, while Fn is looked up the other way, from its keysym to a keycode. An empty string means
 * no objection, which also covers a null display and a code outside the switch.
 */
#include "platform/linux/x11/HotkeyKeymap.h"

#include "platform/Keys.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <initializer_list>

namespace velmora::linux_backend {

namespace {

// XF86XK_Fn: the header spells it through a macro it undefines again.
constexpr KeySym kXF86Fn = 0x100811D0;

struct PhysicalKey {
    unsigned evdevKeycode;
    std::initializer_list<KeySym> plain; // what counts as the key's own modifier
};

std::string reasonForKeysym(KeySym sym)
{
    switch (sym) {
    case XK_ISO_Level3_Shift:
    case XK_ISO_Level3_Latch:
    case XK_ISO_Level3_Lock:
    case XK_ISO_Level5_Shift:
        return "на этой раскладке работает как AltGr";
    case XK_ISO_Next_Group:
    case XK_ISO_Prev_Group:
    case XK_ISO_First_Group:
    case XK_ISO_Last_Group:
    case XK_ISO_Group_Shift: // also Mode_switch
    case XK_ISO_Group_Latch:
    case XK_ISO_Group_Lock:
    case XK_ISO_Next_Group_Lock:
    case XK_ISO_Prev_Group_Lock:
    case XK_ISO_First_Group_Lock:
    case XK_ISO_Last_Group_Lock:
        return "на этой раскладке переключает язык";
    default:
        return "на этой раскладке у клавиши другая роль";
    }
}

std::string reasonForKey(Display* display, const PhysicalKey& key)
{
    bool anyGroup = false;
    for (int group = 0; group < XkbNumKbdGroups; ++group) {
        const KeySym sym = XkbKeycodeToKeysym(display, KeyCode(key.evdevKeycode), group, 0);
        if (sym == NoSymbol)
            continue; // past the key's last group
        anyGroup = true;
        bool plain = false;
        for (KeySym candidate : key.plain)
            plain = plain || sym == candidate;
        // The first group that disagrees settles the answer: with Alt_R in group 0 and
        // ISO_Level3_Shift in group 1 the result is the AltGr text.
        if (!plain)
            return reasonForKeysym(sym);
    }
    return anyGroup ? std::string() : "нет на этой раскладке";
}

} // namespace

std::string HotkeyKeymap::unavailableReason(Display* display, std::uint16_t keyCode)
{
    if (!display)
        return {};
    switch (keyCode) {
    case platform::key::rightAlt:
        // X keycodes are the kernel's plus 8, so 108 is kernel key 100.
        return reasonForKey(display, {108, {XK_Alt_R, XK_Meta_R}});
    case platform::key::rightSuper:
        return reasonForKey(display, {134, {XK_Super_R, XK_Hyper_R}});
    case platform::key::rightControl:
        return reasonForKey(display, {105, {XK_Control_R}});
    case platform::key::fn:
        // XKeysymToKeycode gives 0 when no key carries the keysym.
        return XKeysymToKeycode(display, kXF86Fn) != 0 ? std::string() : "недоступна на этой клавиатуре";
    default:
        return {};
    }
}

} // namespace velmora::linux_backend
