#pragma once

#include "platform/KeySynth.h"
#include "platform/linux/wayland/LatinKeymap.h"

#include <memory>
#include <optional>

struct zwp_virtual_keyboard_v1;

namespace velmora::linux_backend {

class WaylandConnection;

/// The paste chord through the compositor's virtual-keyboard protocol (wlroots compositors,
/// KDE). The virtual keyboard carries the session's own keymap, so the focused application
/// keeps its layout; the chord presses the key that gives Latin "v" there, with its own
/// modifier state: keys the user physically holds (the hotkey) do not leak into it.
class VirtualKeyboardKeySynth : public platform::KeySynth {
public:
    /// Nothing when the compositor does not offer the protocol.
    static std::shared_ptr<VirtualKeyboardKeySynth> create(std::shared_ptr<WaylandConnection> connection);
    ~VirtualKeyboardKeySynth() override;

    bool post(const platform::SyntheticKeyEvent& event) override;

    /// The session keymap's evdev code for a core key code (9, "v", by keysym; others by position).
    std::optional<LatinKeymap::KeyPosition> keyFor(std::uint16_t keyCode) const;

private:
    VirtualKeyboardKeySynth(std::shared_ptr<WaylandConnection> connection, zwp_virtual_keyboard_v1* keyboard,
                            LatinKeymap keymap);
    std::uint32_t modifiersFor(std::uint64_t flags) const;

    std::shared_ptr<WaylandConnection> connection_;
    zwp_virtual_keyboard_v1* keyboard_ = nullptr;
    LatinKeymap keymap_;
    std::optional<LatinKeymap::KeyPosition> down_;
};

} // namespace velmora::linux_backend
