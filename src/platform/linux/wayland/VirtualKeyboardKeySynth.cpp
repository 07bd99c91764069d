#include "platform/linux/wayland/VirtualKeyboardKeySynth.h"

#include "platform/linux/wayland/WaylandConnection.h"
#include "platform/linux/x11/KeyCodeTable.h"

#include "virtual-keyboard-unstable-v1-client-protocol.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <chrono>
#include <cstring>

namespace velmora::linux_backend {

namespace {

constexpr std::uint16_t kVirtualKeyV = 9;

// The keymap goes to the compositor as a sealed in-memory file it maps read-only.
int keymapFile(const std::string& text)
{
    const int fd = memfd_create("velmora-keymap", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
        return -1;
    const std::size_t size = text.size() + 1; // with its terminating NUL
    if (ftruncate(fd, static_cast<off_t>(size)) != 0 || pwrite(fd, text.c_str(), size, 0) != ssize_t(size)) {
        close(fd);
        return -1;
    }
    fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    return fd;
}

std::uint32_t milliseconds()
{
    using namespace std::chrono;
    return static_cast<std::uint32_t>(
        duration_cast<std::chrono::milliseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace

std::shared_ptr<VirtualKeyboardKeySynth>
VirtualKeyboardKeySynth::create(std::shared_ptr<WaylandConnection> connection)
{
    if (!connection || !connection->virtualKeyboardManager() || !connection->seat())
        return nullptr;
    std::optional<LatinKeymap> keymap;
    if (auto text = connection->sessionKeymap())
        keymap = LatinKeymap::fromText(*text);
    // A layout with no Latin "v" at all (Cyrillic alone, or a tool's minimal keymap): the chord
    // needs a keymap that has one, and applications map Ctrl+V by keysym.
    if (!keymap || !keymap->find(XKB_KEY_v) || !keymap->modifierMask(XKB_MOD_NAME_CTRL))
        keymap = LatinKeymap::fromNames("", "");
    if (!keymap)
        return nullptr;
    const std::string text = keymap->text();
    const int fd = keymapFile(text);
    if (fd < 0)
        return nullptr;
    zwp_virtual_keyboard_v1* keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(
        connection->virtualKeyboardManager(), connection->seat());
    zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                   static_cast<uint32_t>(text.size() + 1));
    close(fd);
    // A compositor that refuses us ends the connection; find out now, not at the first paste.
    if (!connection->roundtrip()) {
        zwp_virtual_keyboard_v1_destroy(keyboard);
        return nullptr;
    }
    return std::shared_ptr<VirtualKeyboardKeySynth>(
        new VirtualKeyboardKeySynth(std::move(connection), keyboard, std::move(*keymap)));
}

VirtualKeyboardKeySynth::VirtualKeyboardKeySynth(std::shared_ptr<WaylandConnection> connection,
                                                 zwp_virtual_keyboard_v1* keyboard, LatinKeymap keymap)
    : connection_(std::move(connection)), keyboard_(keyboard), keymap_(std::move(keymap))
{
}

VirtualKeyboardKeySynth::~VirtualKeyboardKeySynth()
{
    if (keyboard_)
        zwp_virtual_keyboard_v1_destroy(keyboard_);
    connection_->flush();
}

std::optional<LatinKeymap::KeyPosition> VirtualKeyboardKeySynth::keyFor(std::uint16_t keyCode) const
{
    if (keyCode == kVirtualKeyV) {
        if (auto position = keymap_.find(XKB_KEY_v))
            return position;
    }
    // Other keys (Insert of the terminal chord, say) by their position, in the first group.
    if (auto x = KeyCodeTable::xKeycodeForKeyCode(keyCode); x && *x >= 8)
        return LatinKeymap::KeyPosition{*x - 8, 0};
    return std::nullopt;
}

std::uint32_t VirtualKeyboardKeySynth::modifiersFor(const LatinKeymap& keymap, std::uint64_t flags) const
{
    std::uint32_t mask = 0;
    if (flags & platform::modifier::control)
        mask |= keymap.modifierMask(XKB_MOD_NAME_CTRL);
    if (flags & platform::modifier::shift)
        mask |= keymap.modifierMask(XKB_MOD_NAME_SHIFT);
    if (flags & platform::modifier::alt)
        mask |= keymap.modifierMask(XKB_MOD_NAME_ALT);
    return mask;
}

const LatinKeymap& VirtualKeyboardKeySynth::keymapInEffect(std::uint32_t modifiers)
{
    // A change of our modifiers makes our keyboard the seat's current one (an unchanged state
    // is not passed on), and a new keyboard of the seat gets the keymap of the current one.
    zwp_virtual_keyboard_v1_modifiers(keyboard_, modifiers, 0, 0, 0);
    const auto text = connection_->sessionKeymap();
    if (!text || text->empty())
        return keymap_;
    if (*text != effectiveText_) {
        effective_ = LatinKeymap::fromText(*text);
        effectiveText_ = effective_ ? *text : std::string();
    }
    if (!effective_ || !effective_->find(XKB_KEY_v) || !effective_->modifierMask(XKB_MOD_NAME_CTRL))
        return keymap_;
    return *effective_;
}

bool VirtualKeyboardKeySynth::post(const platform::SyntheticKeyEvent& event)
{
    if (event.keyDown) {
        auto key = keyFor(event.keyCode);
        if (!key)
            return false;
        std::uint32_t modifiers = modifiersFor(keymap_, event.flags);
        if (event.keyCode == kVirtualKeyV) {
            const LatinKeymap& keymap = keymapInEffect(modifiers ? modifiers : 1u);
            if (auto v = keymap.find(XKB_KEY_v)) {
                key = v;
                modifiers = modifiersFor(keymap, event.flags);
            }
        }
        down_ = key;
        zwp_virtual_keyboard_v1_modifiers(keyboard_, modifiers, 0, 0, key->group);
        zwp_virtual_keyboard_v1_key(keyboard_, milliseconds(), key->evdevCode, WL_KEYBOARD_KEY_STATE_PRESSED);
    } else {
        const auto key = down_ ? down_ : keyFor(event.keyCode);
        if (!key)
            return false;
        zwp_virtual_keyboard_v1_key(keyboard_, milliseconds(), key->evdevCode,
                                    WL_KEYBOARD_KEY_STATE_RELEASED);
        zwp_virtual_keyboard_v1_modifiers(keyboard_, 0, 0, 0, 0);
        down_.reset();
    }
    connection_->flush();
    return true;
}

bool VirtualKeyboardKeySynth::maskHeldModifier()
{
    const auto spare = keymap_.spareKey();
    if (!spare)
        return false;
    // Our keyboard's own modifier state stays as it is: the key alone is what the focused
    // application needs to see.
    zwp_virtual_keyboard_v1_key(keyboard_, milliseconds(), *spare, WL_KEYBOARD_KEY_STATE_PRESSED);
    zwp_virtual_keyboard_v1_key(keyboard_, milliseconds(), *spare, WL_KEYBOARD_KEY_STATE_RELEASED);
    connection_->flush();
    return true;
}

} // namespace velmora::linux_backend
