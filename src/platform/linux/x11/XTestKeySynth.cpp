#include "platform/linux/x11/XTestKeySynth.h"

#include "platform/linux/x11/ChordKeymap.h"
#include "platform/linux/x11/KeyCodeTable.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>

namespace velmora::linux_backend {

namespace {

constexpr std::uint16_t kVirtualKeyV = 9;
constexpr unsigned kEvdevV = 55;
constexpr unsigned kEvdevControlL = 37;

} // namespace

XTestKeySynth::XTestKeySynth(std::shared_ptr<SyntheticKeyLedger> ledger)
    : connection_(X11Connection::qtOrPrivate()), ledger_(std::move(ledger))
{
    if (ledger_)
        ledger_->setReleaser([this](unsigned keycode) {
            releaseIfDown(keycode);
            // A round trip, not just a flush: once the monitor has settled, the key is up in the
            // server for every client, not merely on its way there behind other clients' requests.
            XSync(connection_.display(), False);
        });
}

XTestKeySynth::~XTestKeySynth()
{
    if (ledger_)
        ledger_->setReleaser(nullptr);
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

bool XTestKeySynth::isDown(unsigned keycode)
{
    char keys[32] = {};
    XQueryKeymap(connection_.display(), keys);
    return keys[keycode / 8] & (1 << (keycode % 8));
}

void XTestKeySynth::releaseIfDown(unsigned keycode)
{
    // Only a key the server holds: a release of anything else would be a stray event, and its
    // expectation in the ledger could hide a real key of the user's.
    if (available() && isDown(keycode))
        fake(keycode, false);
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

std::vector<unsigned> XTestKeySynth::chordModifiers(std::uint64_t flags)
{
    Display* display = connection_.display();
    auto keycode = [display](KeySym sym, unsigned fallback) {
        const KeyCode code = XKeysymToKeycode(display, sym);
        return code != 0 ? unsigned(code) : fallback;
    };
    std::vector<unsigned> codes;
    if (flags & platform::modifier::control)
        codes.push_back(keycode(XK_Control_L, kEvdevControlL));
    if (flags & platform::modifier::shift)
        codes.push_back(keycode(XK_Shift_L, 50));
    if (flags & platform::modifier::alt)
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
        restoreGroup_.reset();
        unsigned chordKey = key;
        if (event.keyCode == kVirtualKeyV) {
            Display* display = connection_.display();
            const int locked = ChordKeymap::lockedGroup(display);
            if (const auto v = ChordKeymap::find(display, XK_v, locked)) {
                chordKey = v->keycode;
                if (v->group != locked) {
                    ChordKeymap::lockGroup(display, v->group);
                    restoreGroup_ = locked;
                }
            }
        }
        releasedHeld_ = heldModifierKeycodes();
        if (ledger_)
            ledger_->chordLifted(releasedHeld_);
        for (unsigned code : releasedHeld_)
            fake(code, false);
        pressedChord_ = chordModifiers(event.flags);
        for (unsigned code : pressedChord_)
            fake(code, true);
        fake(chordKey, true);
        downKey_ = chordKey;
    } else {
        fake(downKey_ ? downKey_ : key, false);
        downKey_ = 0;
        for (auto it = pressedChord_.rbegin(); it != pressedChord_.rend(); ++it)
            fake(*it, false);
        pressedChord_.clear();
        for (unsigned code : releasedHeld_)
            fake(code, true);
        releasedHeld_.clear();
        if (restoreGroup_)
            ChordKeymap::lockGroup(connection_.display(), *restoreGroup_);
        restoreGroup_.reset();
        // The user may have let go of a lifted key while the chord was down; the monitor then
        // sees that release before our re-press, and the ledger hands the key back to us.
        if (ledger_)
            for (unsigned code : ledger_->chordRestored())
                releaseIfDown(code);
    }
    XFlush(connection_.display());
    return true;
}

bool XTestKeySynth::maskHeldModifier()
{
    if (!available() || heldModifierKeycodes().empty())
        return false;
    const auto spare = ChordKeymap::spareKeycode(connection_.display());
    if (!spare)
        return false;
    // The ledger keeps our monitor from taking it for a key the user typed (which would cancel
    // the dictation it is meant to protect).
    fake(*spare, true);
    fake(*spare, false);
    XFlush(connection_.display());
    return true;
}

} // namespace velmora::linux_backend
