#include "platform/linux/x11/XTestKeySynth.h"

#include "platform/linux/x11/KeyCodeTable.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstring>

namespace velmora::linux_backend {

namespace {

constexpr std::uint16_t kVirtualKeyV = 9;
constexpr unsigned kEvdevV = 55;
constexpr unsigned kEvdevControlL = 37;

} // namespace

XTestKeySynth::XTestKeySynth(std::shared_ptr<SyntheticKeyLedger> ledger)
    : connection_(X11Connection::qtOrPrivate()), ledger_(std::move(ledger))
{
}

bool XTestKeySynth::available()
{
    if (available_ < 0) {
        int event = 0, error = 0, major = 0, minor = 0;
        available_ =
            connection_ && XTestQueryExtension(connection_.display(), &event, &error, &major, &minor);
    }
    return available_ == 1;
}

unsigned XTestKeySynth::physicalV(Display* display)
{
    // A layout without a Latin V (only Cyrillic, say) still has the key at the evdev position.
    const KeyCode code = display ? XKeysymToKeycode(display, XK_v) : 0;
    return code != 0 ? code : kEvdevV;
}

unsigned XTestKeySynth::keycodeFor(std::uint16_t keyCode)
{
    if (keyCode == kVirtualKeyV)
        return physicalV(connection_.display());
    return KeyCodeTable::xKeycodeForKeyCode(keyCode).value_or(0);
}

void XTestKeySynth::fake(unsigned keycode, bool press)
{
    if (ledger_)
        ledger_->expect(keycode, press);
    XTestFakeKeyEvent(connection_.display(), keycode, press ? True : False, CurrentTime);
}

std::vector<unsigned> XTestKeySynth::heldModifierKeycodes()
{
    Display* display = connection_.display();
    char keys[32] = {};
    XQueryKeymap(display, keys);
    std::vector<unsigned> held;
    for (unsigned code = 8; code < 256; ++code) {
        if (!(keys[code / 8] & (1 << (code % 8))))
            continue;
        const KeySym sym = XkbKeycodeToKeysym(display, static_cast<KeyCode>(code), 0, 0);
        if (KeyCodeTable::modifierForKeysym(sym) && sym != XK_Caps_Lock)
            held.push_back(code);
    }
    return held;
}

std::optional<std::set<unsigned>> XTestKeySynth::physicallyDown()
{
    Display* display = connection_.display();
    int count = 0;
    XDeviceInfo* devices = XListInputDevices(display, &count);
    if (!devices)
        return std::nullopt;
    std::set<unsigned> down;
    bool asked = false;
    for (int i = 0; i < count; ++i) {
        const XDeviceInfo& info = devices[i];
        if (info.use != IsXExtensionKeyboard || !info.name || std::strstr(info.name, "XTEST"))
            continue;
        XDevice* device = XOpenDevice(display, info.id);
        if (!device)
            continue;
        if (XDeviceState* state = XQueryDeviceState(display, device)) {
            auto* klass = state->data;
            for (int c = 0; c < state->num_classes; ++c) {
                if (klass->c_class == KeyClass) {
                    const auto* keys = reinterpret_cast<XKeyState*>(klass);
                    asked = true;
                    for (unsigned code = 8; code < unsigned(keys->num_keys) && code < 256; ++code)
                        if (keys->keys[code / 8] & (1 << (code % 8)))
                            down.insert(code);
                }
                klass = reinterpret_cast<XInputClass*>(reinterpret_cast<char*>(klass) + klass->length);
            }
            XFreeDeviceState(state);
        }
        XCloseDevice(display, device);
    }
    XFreeDeviceList(devices);
    if (!asked)
        return std::nullopt;
    return down;
}

std::vector<unsigned> XTestKeySynth::chordModifiers(std::uint64_t flags)
{
    Display* display = connection_.display();
    auto keycode = [display](KeySym sym, unsigned fallback) {
        const KeyCode code = XKeysymToKeycode(display, sym);
        return code != 0 ? unsigned(code) : fallback;
    };
    std::vector<unsigned> codes;
    // The desktop's paste chord is Ctrl+V: Command and Control both become Control.
    if (flags & (KeyCodeTable::kCommandMask | KeyCodeTable::kControlMask))
        codes.push_back(keycode(XK_Control_L, kEvdevControlL));
    if (flags & KeyCodeTable::kShiftMask)
        codes.push_back(keycode(XK_Shift_L, 50));
    if (flags & KeyCodeTable::kOptionMask)
        codes.push_back(keycode(XK_Alt_L, 64));
    return codes;
}

bool XTestKeySynth::post(const platform::SyntheticKeyEvent& event)
{
    if (!available())
        return false;
    const unsigned key = keycodeFor(event.keyCode);
    if (key == 0)
        return false;
    if (event.keyDown) {
        releasedHeld_ = heldModifierKeycodes();
        for (unsigned code : releasedHeld_)
            fake(code, false);
        pressedChord_ = chordModifiers(event.flags);
        for (unsigned code : pressedChord_)
            fake(code, true);
        fake(key, true);
    } else {
        fake(key, false);
        for (auto it = pressedChord_.rbegin(); it != pressedChord_.rend(); ++it)
            fake(*it, false);
        pressedChord_.clear();
        // A modifier released by the user while the chord was down got its release swallowed
        // (we had already let it go): pressing it again would leave it held on the server.
        const auto physical = physicallyDown();
        for (unsigned code : releasedHeld_)
            if (!physical || physical->count(code))
                fake(code, true);
        releasedHeld_.clear();
    }
    XFlush(connection_.display());
    return true;
}

} // namespace velmora::linux_backend
