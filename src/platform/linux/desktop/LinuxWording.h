#pragma once

#include "platform/Wording.h"

namespace velmora::linux_backend {

/// The texts a Linux user recognises: the keys as their keyboards label them, the Ctrl+V
/// chord, and hints that fit a desktop without per-application microphone permission.
class LinuxWording {
public:
    /// Whether a key can serve on this keyboard (Fn rarely can on X11) is the key monitor's to
    /// say; the titles are the keys' names only.
    static platform::Wording make();
};

} // namespace velmora::linux_backend
