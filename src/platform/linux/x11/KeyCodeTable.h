#pragma once

#include "platform/Keys.h"

#include <cstdint>
#include <optional>

namespace velmora::linux_backend {

/// The modifier keys as Velmora tells them apart: its key code and the flag bits a pressed key
/// adds to the modifier word (the family's bit, plus the right-hand device bit for the three
/// right keys the hotkey can be).
struct ModifierKey {
    platform::KeyCode keyCode = 0;
    platform::ModifierFlags flags = 0;
};

/// Translation between X keycodes/keysyms and Velmora's key codes (platform/Keys.h).
/// Ordinary keys are translated by position (the evdev keycode), so a letter keeps its code
/// whatever the layout; modifiers by keysym, so a remapped or AltGr right Alt still counts as
/// right Alt.
class KeyCodeTable {
public:
    /// Codes for X keycodes with no counterpart: above every code of the position table, so
    /// they never collide with one (Escape, letters).
    static constexpr std::uint16_t kUnmappedBase = 0x100;

    /// The modifier a keysym stands for (its level-0 keysym), if any.
    static std::optional<ModifierKey> modifierForKeysym(unsigned long keysym);
    /// Velmora's key code of a non-modifier key.
    static std::uint16_t keyCodeForX(unsigned xKeycode);
    /// The evdev X keycode at the position of one of Velmora's key codes, if it has one.
    static std::optional<unsigned> xKeycodeForKeyCode(std::uint16_t keyCode);
};

} // namespace velmora::linux_backend
