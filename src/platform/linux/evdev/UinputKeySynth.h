#pragma once

#include "platform/KeySynth.h"

#include <linux/input.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora::linux_backend {

/// The paste chord through a virtual keyboard device of the kernel (`/dev/uinput`), for Wayland
/// compositors without the virtual-keyboard protocol (GNOME). The compositor reads the device
/// like a real keyboard and applies the session's layout to it, so the chord presses the key
/// that gives Latin "v" in that layout. Access: the `input` group (the package's udev rule).
class UinputKeySynth : public platform::KeySynth {
public:
    static constexpr const char* kDeviceName = "Velmora virtual keyboard";

    /// Where the V key is: its evdev code in the session's layout (KEY_V when unknown); and a
    /// key that gives no symbol there (none when unknown), to mask a held modifier with.
    struct Layout {
        std::uint16_t vCode = KEY_V;
        std::optional<std::uint16_t> spareCode;
    };

    /// Sets up the device on /dev/uinput; nothing when it cannot be opened or created.
    static std::shared_ptr<UinputKeySynth> create(Layout layout, const std::string& path = "/dev/uinput");
    /// Writes the events to an already set-up descriptor (taken over), or to a pipe in tests.
    UinputKeySynth(int fd, Layout layout, bool ownsDevice);
    ~UinputKeySynth() override;

    bool post(const platform::SyntheticKeyEvent& event) override;
    /// Taps the layout's spare key; false when it has none.
    bool maskHeldModifier() override;

    /// The events a core key event becomes, in order (without timestamps).
    std::vector<input_event> eventsFor(const platform::SyntheticKeyEvent& event);

    /// The events of one tap of the spare key; empty when the layout has none.
    std::vector<input_event> maskEvents() const;

private:
    bool write(const std::vector<input_event>& events);
    std::optional<std::uint16_t> keyFor(std::uint16_t keyCode) const;

    int fd_ = -1;
    Layout layout_;
    bool ownsDevice_ = false;
    std::vector<std::uint16_t> pressedModifiers_;
    std::optional<std::uint16_t> pressedKey_;
};

} // namespace velmora::linux_backend
