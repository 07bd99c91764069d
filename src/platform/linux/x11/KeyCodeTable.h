#pragma once

#include <cstdint>
#include <optional>

namespace velmora::linux_backend {

/// The modifier keys as the core tells them apart: its key code and the flag bits a pressed key
/// adds to the modifier word (the device-independent mask, plus the right-hand device bit for
/// the three right keys the hotkey can be).
struct ModifierKey {
    std::uint16_t keyCode = 0;
    std::uint64_t flags = 0;
};

/// Translation between X keycodes/keysyms and the core's (macOS) virtual key codes.
/// Ordinary keys are translated by position (the evdev keycode), so a letter keeps its code
/// whatever the layout, as virtual key codes do; modifiers by keysym, so a remapped or AltGr
/// right Alt still counts as right Option.
class KeyCodeTable {
public:
    static constexpr std::uint64_t kCapsLockMask = 0x10000;
    static constexpr std::uint64_t kShiftMask = 0x20000;
    static constexpr std::uint64_t kControlMask = 0x40000;
    static constexpr std::uint64_t kOptionMask = 0x80000;
    static constexpr std::uint64_t kCommandMask = 0x100000;
    static constexpr std::uint64_t kFunctionMask = 0x800000;
    static constexpr std::uint64_t kRightOptionBit = 0x40;
    static constexpr std::uint64_t kRightCommandBit = 0x10;
    static constexpr std::uint64_t kRightControlBit = 0x2000;

    /// Codes for X keycodes with no counterpart: outside the virtual key code range, so they
    /// never collide with a real code (Escape, letters).
    static constexpr std::uint16_t kUnmappedBase = 0x100;

    /// The modifier a keysym stands for (its level-0 keysym), if any.
    static std::optional<ModifierKey> modifierForKeysym(unsigned long keysym);
    /// The core's key code of a non-modifier key.
    static std::uint16_t keyCodeForX(unsigned xKeycode);
    /// The evdev X keycode at the position of a core key code, if it has one.
    static std::optional<unsigned> xKeycodeForKeyCode(std::uint16_t keyCode);
};

} // namespace velmora::linux_backend
