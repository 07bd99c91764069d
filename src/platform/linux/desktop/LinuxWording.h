#pragma once

#include "platform/Wording.h"

namespace velmora::linux_backend {

/// The texts a Linux user recognises: the keys as their keyboards label them, the Ctrl+V
/// chord, and hints that fit a desktop without per-application microphone permission.
class LinuxWording {
public:
    /// `fnReported`: whether this keyboard reports an Fn key at all (most do not to X11).
    static platform::Wording make(bool fnReported);
    /// The same on a Wayland session: what to do when a path is missing there.
    static platform::Wording makeWayland(bool fnReported);
    /// Whether the current X keymap has a key that produces XF86Fn.
    static bool keymapReportsFn();
};

} // namespace velmora::linux_backend
