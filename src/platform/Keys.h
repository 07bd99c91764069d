#pragma once

#include <array>
#include <cstdint>

namespace velmora::platform {

/// A key as Velmora tells keys apart: one code per key position, so that a letter keeps its
/// code whatever the layout. Each backend translates its native codes into these at its edge;
/// an ordinary key without a name below gets a code of the backend's choosing that collides
/// with none of them.
using KeyCode = std::uint16_t;

/// The modifier word a key event carries: a bit per modifier family held (either hand), plus a
/// device bit for each right-hand key the hotkey can be, so that the left twin never counts.
using ModifierFlags = std::uint64_t;

/// The keys Velmora names: the hotkeys, the other modifiers (a press of one while the hotkey is
/// held is a shortcut, not dictation), Escape (cancels) and the keys of the paste chords.
namespace key {
inline constexpr KeyCode v = 9;
inline constexpr KeyCode escape = 53;
inline constexpr KeyCode rightSuper = 54;
inline constexpr KeyCode leftSuper = 55;
inline constexpr KeyCode leftShift = 56;
inline constexpr KeyCode capsLock = 57;
inline constexpr KeyCode leftAlt = 58;
inline constexpr KeyCode leftControl = 59;
inline constexpr KeyCode rightShift = 60;
inline constexpr KeyCode rightAlt = 61;
inline constexpr KeyCode rightControl = 62;
inline constexpr KeyCode fn = 63;
inline constexpr KeyCode insert = 114;
} // namespace key

namespace modifier {
/// A lock, not a modifier one holds: it counts for nothing in a shortcut.
inline constexpr ModifierFlags capsLock = 0x10000;
inline constexpr ModifierFlags shift = 0x20000;
inline constexpr ModifierFlags control = 0x40000;
inline constexpr ModifierFlags alt = 0x80000;
inline constexpr ModifierFlags super = 0x100000;
inline constexpr ModifierFlags fn = 0x800000;
/// Device bits: set only while the right-hand key of its family is held.
inline constexpr ModifierFlags rightAlt = 0x40;
inline constexpr ModifierFlags rightSuper = 0x10;
inline constexpr ModifierFlags rightControl = 0x2000;
} // namespace modifier

/// A key the user can hold to dictate, and the bit its events set while it is held.
struct HotkeyKey {
    KeyCode key;
    ModifierFlags flag;
};

/// Every hotkey, in the order the settings name them (right Alt, Fn, right Super, right
/// Control).
inline constexpr std::array<HotkeyKey, 4> kHotkeyKeys{{
    {key::rightAlt, modifier::rightAlt},
    {key::fn, modifier::fn},
    {key::rightSuper, modifier::rightSuper},
    {key::rightControl, modifier::rightControl},
}};

} // namespace velmora::platform
