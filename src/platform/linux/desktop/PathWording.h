#pragma once

#include "platform/Wording.h"

#include <optional>
#include <string>

namespace velmora::linux_backend {

/// How the hotkey and the paste keys reach us right now, as far as the setup window's words
/// depend on it. Plain values, so that the wording can be tested row by row.
struct PathFacts {
    enum class Shortcut {
        notChosen, ///< the desktop's shortcut portal is not asked (X11, a compositor of its own)
        waiting,   ///< asked, not bound yet
        bound,     ///< bound by the desktop
        failed,    ///< the desktop has none to give
    };
    enum class Paste {
        other,   ///< not through the remote-desktop portal
        waiting, ///< the portal's session is starting (the desktop may be asking the user)
        started, ///< the keys go through the portal
        refused, ///< the user said no
        failed,  ///< the portal is missing or ended the session
    };

    Shortcut shortcut = Shortcut::notChosen;
    /// The key the desktop reports for the dictation shortcut; nothing when it does not say,
    /// empty when it says there is none.
    std::optional<std::string> trigger;
    /// The input devices are readable: the hotkey is seen there whatever the portal does.
    bool inputDevices = false;
    Paste paste = Paste::other;
    /// The remote-desktop portal's interface version (2 and later keep the consent).
    unsigned portalVersion = 0;

    bool operator==(const PathFacts&) const = default;
};

/// The words for the paths of a Wayland session: what the setup window says, and the status
/// line's texts for a missing path. Pure.
namespace PathWording {

/// One or two sentences for the setup window; empty when there is nothing to say.
std::string sessionHint(const PathFacts& facts);

/// Puts the missing-path texts that fit the roles chosen into `wording`: the hotkey given in
/// the desktop's shortcut settings, the paste allowed as remote control.
void adjust(platform::Wording& wording, bool portalShortcut, bool portalPasteOnly);

} // namespace PathWording

} // namespace velmora::linux_backend
