#pragma once

#include "platform/KeySynth.h"
#include "platform/linux/wayland/LatinKeymap.h"

#include <memory>
#include <optional>
#include <string>

struct zwp_virtual_keyboard_v1;

namespace velmora::linux_backend {

class WaylandConnection;

/// The paste chord through the compositor's virtual-keyboard protocol (wlroots compositors,
/// KDE). The virtual keyboard carries the session's own keymap, so the focused application
/// keeps its layout; the chord presses the key that gives Latin "v", with its own modifier
/// state: keys the user physically holds (the hotkey) do not leak into it.
///
/// A compositor may put its own keymap on the virtual keyboard instead of ours (sway applies
/// the user's `type:keyboard` layouts to every keyboard), and in `ru,us` group 0 is Russian:
/// "v" is then in another group than in ours. So the chord first makes our keyboard the seat's
/// current one, reads back the keymap the compositor hands clients for it, and sends the chord
/// with the group of that keymap in which "v" sits; the group goes back to 0 after it, as the
/// keyboard started.
class VirtualKeyboardKeySynth : public platform::KeySynth {
public:
    /// Nothing when the compositor does not offer the protocol.
    static std::shared_ptr<VirtualKeyboardKeySynth> create(std::shared_ptr<WaylandConnection> connection);
    ~VirtualKeyboardKeySynth() override;

    bool post(const platform::SyntheticKeyEvent& event) override;
    /// Taps a key that has no symbol in the keymap (`LatinKeymap::spareKey`).
    bool maskHeldModifier() override;

    /// The session keymap's evdev code for a core key code (9, "v", by keysym; others by position).
    std::optional<LatinKeymap::KeyPosition> keyFor(std::uint16_t keyCode) const;

private:
    VirtualKeyboardKeySynth(std::shared_ptr<WaylandConnection> connection, zwp_virtual_keyboard_v1* keyboard,
                            LatinKeymap keymap);
    std::uint32_t modifiersFor(const LatinKeymap& keymap, std::uint64_t flags) const;
    /// The keymap the compositor applies to our keyboard: read back from the seat, else ours.
    const LatinKeymap& keymapInEffect(std::uint32_t modifiers);

    std::shared_ptr<WaylandConnection> connection_;
    zwp_virtual_keyboard_v1* keyboard_ = nullptr;
    LatinKeymap keymap_;
    std::optional<LatinKeymap> effective_;
    std::string effectiveText_;
    std::optional<LatinKeymap::KeyPosition> down_;
};

} // namespace velmora::linux_backend
