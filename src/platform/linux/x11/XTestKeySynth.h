#pragma once

#include "platform/KeySynth.h"
#include "platform/linux/desktop/SyntheticKeyLedger.h"
#include "platform/linux/x11/X11Connection.h"

#include <memory>
#include <optional>
#include <vector>

namespace velmora::linux_backend {

/// Synthetic key events through XTest. The V key of a chord is the key that gives Latin "v". With a layout
/// whose active group has no Latin letters (Russian in `ru,us`) that key gives "м" there, which not every
/// application maps back to Ctrl+V, so the chord locks the group that has "v" and locks the user's group
/// again after it. Modifiers the user physically holds are released for the chord and pressed again after it,
/// so that e.g. a held right Alt does not turn the chord into Ctrl+Alt+V. A held key the user lets go of
/// meanwhile is released again afterwards (the ledger learns of it from the key monitor), so the server is
/// not left holding it.
class XTestKeySynth : public platform::KeySynth {
public:
    explicit XTestKeySynth(std::shared_ptr<SyntheticKeyLedger> ledger);
    ~XTestKeySynth() override;
    XTestKeySynth(const XTestKeySynth&) = delete;
    XTestKeySynth& operator=(const XTestKeySynth&) = delete;
    bool post(const platform::SyntheticKeyEvent& event) override;
    /// Taps a key without any symbol (see `ChordKeymap::spareKeycode`) while a modifier is held.
    bool maskHeldModifier() override;

    /// True when the display offers XTest (synthetic input can reach other applications).
    bool available();

    /// The X keycode at the physical V position for this keymap.
    static unsigned physicalV(Display* display);

private:
    void fake(unsigned keycode, bool press);
    bool isDown(unsigned keycode);
    void releaseIfDown(unsigned keycode);
    std::vector<unsigned> heldModifierKeycodes();
    std::vector<unsigned> chordModifiers(std::uint64_t flags);
    unsigned keycodeFor(std::uint16_t keyCode);

    X11Connection connection_;
    std::shared_ptr<SyntheticKeyLedger> ledger_;
    int available_ = -1;
    // What the key-down changed, undone by the matching key-up.
    std::vector<unsigned> releasedHeld_;
    std::vector<unsigned> pressedChord_;
    unsigned downKey_ = 0;
    std::optional<int> restoreGroup_;
};

} // namespace velmora::linux_backend
