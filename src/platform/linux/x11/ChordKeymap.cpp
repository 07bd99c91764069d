/*
 * Answers questions about the core keyboard's XKB map for synthetic chords. Each call asks the
 * server afresh and keeps nothing, so layout changes are seen; a null display gives an empty
 * result, group 0 or no action.
 */
#include "platform/linux/x11/ChordKeymap.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace velmora::linux_backend {

std::optional<ChordKeymap::Position> ChordKeymap::find(Display* display, unsigned long keysym, int preferred)
{
    if (!display)
        return std::nullopt;
    XkbDescPtr xkb = XkbGetMap(display, XkbKeySymsMask, XkbUseCoreKbd);
    if (!xkb)
        return std::nullopt;
    std::optional<Position> found;
    auto lookIn = [&](int group) {
        // Keys can have fewer groups than the keyboard, so the group is checked before the symbol
        // is read.
        for (int code = xkb->min_key_code; code <= xkb->max_key_code; ++code)
            if (group < XkbKeyNumGroups(xkb, code) && XkbKeySymEntry(xkb, code, 0, group) == keysym)
                return std::optional<Position>(Position{unsigned(code), group});
        return std::optional<Position>();
    };
    found = lookIn(preferred);
    // With "v" only in group 1 and group 0 preferred, the first search fails and this loop returns
    // group 1.
    for (int group = 0; !found && group < XkbNumKbdGroups; ++group)
        if (group != preferred)
            found = lookIn(group);
    XkbFreeKeyboard(xkb, 0, True);
    return found;
}

int ChordKeymap::lockedGroup(Display* display)
{
    XkbStateRec state{};
    if (!display || XkbGetState(display, XkbUseCoreKbd, &state) != Success)
        return 0;
    return state.locked_group;
}

void ChordKeymap::lockGroup(Display* display, int group)
{
    if (display)
        XkbLockGroup(display, XkbUseCoreKbd, unsigned(group));
}

std::optional<unsigned> ChordKeymap::spareKeycode(Display* display)
{
    if (!display)
        return std::nullopt;
    XkbDescPtr xkb =
        XkbGetMap(display, XkbKeySymsMask | XkbKeyActionsMask | XkbModifierMapMask, XkbUseCoreKbd);
    if (!xkb)
        return std::nullopt;
    std::optional<unsigned> spare;
    for (int code = xkb->max_key_code; code >= xkb->min_key_code && !spare; --code) {
        // All three tests matter: a key without symbols may still trigger an action or act as a
        // modifier.
        const bool bare =
            XkbKeyNumSyms(xkb, code) == 0 && !XkbKeyHasActions(xkb, code) && xkb->map->modmap[code] == 0;
        if (bare)
            spare = unsigned(code);
    }
    XkbFreeKeyboard(xkb, 0, True);
    return spare;
}

} // namespace velmora::linux_backend
