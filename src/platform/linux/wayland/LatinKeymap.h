#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct xkb_context;
struct xkb_keymap;

namespace velmora::linux_backend {

/// The session's keyboard layout as xkbcommon reads it, asked where the Latin letters are: the
/// paste chord must press the key that gives "v", which sits elsewhere on Dvorak or Colemak,
/// and exists only in a second group next to a Cyrillic layout.
class LatinKeymap {
public:
    struct KeyPosition {
        std::uint32_t evdevCode = 0; ///< Wayland and uinput key code (xkb keycode − 8)
        std::uint32_t group = 0;     ///< layout group in which the key gives the keysym
    };

    /// From a keymap text (what the compositor hands its clients).
    static std::optional<LatinKeymap> fromText(const std::string& text);
    /// From layout names, e.g. ("us", "") or ("ru,us", ""); empty names mean xkbcommon's default
    /// (the XKB_DEFAULT_* variables).
    static std::optional<LatinKeymap> fromNames(const std::string& layout, const std::string& variant);

    LatinKeymap(LatinKeymap&& other) noexcept;
    LatinKeymap& operator=(LatinKeymap&& other) noexcept;
    LatinKeymap(const LatinKeymap&) = delete;
    LatinKeymap& operator=(const LatinKeymap&) = delete;
    ~LatinKeymap();

    /// Where a keysym sits at the first level, trying the groups in order; nothing if nowhere.
    std::optional<KeyPosition> find(std::uint32_t keysym) const;
    /// The evdev code of a key that gives no symbol in any group and level, so that pressing it
    /// types nothing and matches no shortcut; the highest such one up to `maxEvdevCode` (X11
    /// clients of XWayland see key codes below 256 only). Nothing when every key has symbols.
    std::optional<std::uint32_t> spareKey(std::uint32_t maxEvdevCode = 247) const;
    /// The modifier mask of a named modifier ("Control", "Shift", "Mod1"), 0 if unknown.
    std::uint32_t modifierMask(const char* name) const;
    /// The keymap as text, to hand to a virtual keyboard.
    std::string text() const;

private:
    LatinKeymap(xkb_context* context, xkb_keymap* keymap) : context_(context), keymap_(keymap) {}
    xkb_context* context_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
};

} // namespace velmora::linux_backend
