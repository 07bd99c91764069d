#pragma once

#include "platform/KeySynth.h"
#include "platform/linux/desktop/SyntheticKeyLedger.h"
#include "platform/linux/x11/X11Connection.h"

#include <memory>
#include <vector>

namespace velmora::linux_backend {

/// Synthetic key events through XTest. The paste chord of this desktop is Ctrl+V: the Command
/// flag becomes Control, and key code 9 the physical V key (the X keycode of XK_v in the
/// current map, whatever the layout). Modifiers the user physically holds are released for the
/// chord and pressed again after it, so that e.g. a held right Alt does not turn the chord into
/// Ctrl+Alt+V. A held key the user lets go of meanwhile is released again afterwards (the
/// ledger learns of it from the key monitor), so the server is not left holding it.
class XTestKeySynth : public platform::KeySynth {
public:
    explicit XTestKeySynth(std::shared_ptr<SyntheticKeyLedger> ledger);
    ~XTestKeySynth() override;
    XTestKeySynth(const XTestKeySynth&) = delete;
    XTestKeySynth& operator=(const XTestKeySynth&) = delete;
    bool post(const platform::SyntheticKeyEvent& event) override;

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
};

} // namespace velmora::linux_backend
