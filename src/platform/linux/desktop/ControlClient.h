#pragma once

#include "platform/linux/desktop/ControlCommand.h"
#include "platform/linux/desktop/InstanceChannel.h"

#include <string>

namespace velmora::linux_backend {

/// Hands one control command to the running instance over its local socket. Plain POSIX: a
/// key binding runs this on every press, so it starts no toolkit and needs no display.
class ControlClient {
public:
    enum class Result {
        delivered,
        /// Nobody holds the instance lock: Velmora is not running.
        notRunning,
        /// The instance is there but did not take the command in time.
        noAnswer,
        /// The socket in the place is another user's: nothing was sent.
        foreignPeer,
    };

    /// Sends `command` to the instance of `place`, waiting at most `timeoutMs` for its answer
    /// and, while an instance is starting, up to `startingMs` for its socket. `launchedForIt`:
    /// this process was started to send it (a key binding's), so the instance may time the
    /// command from when the process began.
    static Result send(const InstancePlace& place, ControlCommand command, int timeoutMs = 1000,
                       int startingMs = 3000, bool launchedForIt = false);

    /// What `run` came to: the exit status, and the line it printed (empty when delivered).
    struct Outcome {
        int status = 0;
        std::string message;
    };
    /// Sends `command` (given on the command line as `option`) to the user's instance and says
    /// in Russian on stderr what went wrong; status 0 delivered, 1 otherwise.
    static Outcome run(ControlCommand command, const char* option);

    /// The application's hidden option by which the launcher has a failed command's line shown
    /// as a desktop notification too (`velmora-app --notify-unreachable <line>`): a key binding's
    /// stderr goes nowhere the user looks.
    static constexpr const char* kNotifyOption = "--notify-unreachable";
};

} // namespace velmora::linux_backend
