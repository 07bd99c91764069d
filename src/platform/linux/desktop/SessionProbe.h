#pragma once

#include "platform/linux/desktop/SessionCapabilities.h"

#include <memory>

namespace velmora::linux_backend {

class WaylandConnection;
class VirtualKeyboardKeySynth;
class EvdevKeyMonitor;

/// What the session offers, found by asking it. Some answers only come from trying: a
/// compositor refuses a virtual keyboard by ending the connection, and the input devices are
/// readable once their monitor has opened them. Those objects are kept here for the roles that
/// use them, so that nothing is made twice. Main thread, after QApplication.
struct SessionProbe {
    SessionCapabilities capabilities;
    /// Our own connection to the compositor (Wayland; none when it cannot be reached).
    std::shared_ptr<WaylandConnection> connection;
    /// The virtual keyboard the compositor granted, if it did.
    std::shared_ptr<VirtualKeyboardKeySynth> virtualKeyboard;
    /// The input devices' monitor on Wayland, started, whether or not we may read them: the
    /// key check follows its access as it changes.
    std::shared_ptr<EvdevKeyMonitor> inputDevices;

    static SessionProbe run(const SessionEnvironment& environment);
};

} // namespace velmora::linux_backend
