#pragma once

#include <ostream>
#include <string>
#include <sys/types.h>
#include <vector>

namespace velmora::soundcheck {

/// The sound servers people run; both speak the PulseAudio protocol to their clients.
enum class SoundServer { pulseaudio, pipewire };

const char* name(SoundServer server);
// Test names and failure messages show the server's name, not the enum's bytes.
inline void PrintTo(SoundServer server, std::ostream* os)
{
    *os << name(server);
}

/// A sound server of our own whose default source is a virtual microphone, started with
/// scripts/pulse-vmic in a fresh folder and stopped by its PID. Sound played into "vmic_sink"
/// is what the default source records. The server also goes when this process dies, however.
class VirtualMic {
public:
    /// Starts the server and points this process's PulseAudio clients at it (PULSE_SERVER).
    /// PipeWire runs its stock configuration, or with `minQuantum` frames as the floor of its
    /// graph's period. Throws std::runtime_error, with the server's log, when it does not come up.
    explicit VirtualMic(SoundServer server = SoundServer::pulseaudio, unsigned minQuantum = 0);
    ~VirtualMic();
    VirtualMic(const VirtualMic&) = delete;
    VirtualMic& operator=(const VirtualMic&) = delete;

    pid_t pid() const { return pid_; }
    const std::string& server() const { return server_; }
    const std::string& folder() const { return folder_; }

    /// Stops the server by its PID and waits until it is gone; idempotent.
    void stop();
    /// Kills the server as a crash would, leaving the folder for `comeBack`.
    void kill();
    /// Starts a killed server again on the same socket, with the virtual microphone as default
    /// source; throws when it does not come up.
    void comeBack();

    /// Runs a program with this server in its environment and waits for it; the exit status.
    int run(const std::vector<std::string>& argv) const;
    /// Starts a program with this server in its environment without waiting; its PID.
    pid_t spawn(const std::vector<std::string>& argv) const;
    /// Waits for a program from `spawn`; its exit status.
    static int wait(pid_t child);

private:
    void readVariables(int status, const std::string& output);

    SoundServer kind_;
    std::string folder_;
    std::string server_;
    pid_t pid_ = 0;
};

/// Runs a program (no shell) and returns its exit status; its standard output goes to `output`.
int runProgram(const std::vector<std::string>& argv, std::string* output = nullptr);

} // namespace velmora::soundcheck
