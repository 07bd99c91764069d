#pragma once

#include "platform/linux/desktop/ControlCommand.h"

#include <string>

namespace velmora::linux_backend {

/// Hands one control command to the running instance over its local socket. Plain POSIX: a
/// key binding runs this on every press, so it starts no toolkit and needs no display.
class ControlClient {
public:
    enum class Result { delivered, notRunning, noAnswer };

    /// `socketPath`: the running instance's socket. Waits at most `timeoutMs` for its answer.
    static Result send(const std::string& socketPath, ControlCommand command, int timeoutMs = 1000);
    /// The running instance's socket: in the user's runtime folder, else the temp folder.
    static std::string defaultSocketPath();
    /// Sends `command` (given on the command line as `option`) and says in Russian what went
    /// wrong; the process's exit status: 0 delivered, 1 otherwise.
    static int run(ControlCommand command, const char* option);
};

} // namespace velmora::linux_backend
