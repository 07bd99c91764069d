/*
 * Runs a private sound server through the pulse-vmic script and hands its address to the programs
 * under test. The constructor makes a temporary folder, has the script start the server there, and
 * reads the PID and address from the script's output; a restart goes through the same parser.
 * Every child process goes through one fork-and-exec helper and one wait routine. The folder ties
 * the script's calls together, so it must outlive a kill and goes only in the final stop.
 */
#include "VirtualMic.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace velmora::soundcheck {

namespace {

const std::string kScript = std::string(VELMORA_SOURCE_DIR) + "/scripts/pulse-vmic";

pid_t launch(const std::vector<std::string>& argv, int stdoutFd)
{
    // The pointers borrow from argv's strings, and the array is built before the fork so that the
    // child does not allocate memory.
    std::vector<char*> args;
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        if (stdoutFd >= 0)
            dup2(stdoutFd, STDOUT_FILENO);
        const int null = open("/dev/null", O_RDONLY);
        if (null >= 0 && null != STDIN_FILENO) {
            dup2(null, STDIN_FILENO);
            close(null);
        }
        execvp(args[0], args.data());
        // Reached only when exec fails; _exit skips the parent's exit handlers and buffers copied
        // by fork, and the caller sees status 127.
        _exit(127);
    }
    if (child < 0)
        throw std::runtime_error("fork failed");
    return child;
}

// A zombie is as good as gone: the server is not our child, so we cannot reap it.
bool alive(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return false;
    // The process name in parentheses may itself hold spaces or parentheses, so the search is for
    // the last one: in "123 (a b) S 1" it is at 8 and the state at 10.
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

} // namespace

const char* name(SoundServer server)
{
    return server == SoundServer::pipewire ? "pipewire" : "pulseaudio";
}

int runProgram(const std::vector<std::string>& argv, std::string* output)
{
    int pipeFds[2] = {-1, -1};
    // Close-on-exec drops both original ends in the child, while the copy dup2 puts on standard
    // output stays open.
    if (output && pipe2(pipeFds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t child = launch(argv, output ? pipeFds[1] : -1);
    if (output) {
        // While this process held the write end, the read loop below would never see end of file.
        close(pipeFds[1]);
        char buffer[4096];
        ssize_t n;
        while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
            output->append(buffer, std::size_t(n));
        close(pipeFds[0]);
    }
    return VirtualMic::wait(child);
}

VirtualMic::VirtualMic(SoundServer server, unsigned minQuantum) : kind_(server)
{
    char pattern[] = "/tmp/velmora-vmic-XXXXXX";
    if (!mkdtemp(pattern))
        throw std::runtime_error("cannot make a folder for the sound server");
    folder_ = pattern;
    std::string output;
    std::vector<std::string> argv = {kScript,    "start",    folder_, "--owner", std::to_string(getpid()),
                                     "--server", name(kind_)};
    if (minQuantum > 0) {
        argv.push_back("--min-quantum");
        argv.push_back(std::to_string(minQuantum));
    }
    const int status = runProgram(argv, &output);
    readVariables(status, output);
    setenv("PULSE_SERVER", server_.c_str(), 1);
}

void VirtualMic::readVariables(int status, const std::string& output)
{
    // Cleared first, so that output without a PID counts as a failure instead of leaving the old
    // PID in place.
    pid_ = 0;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("PULSE_PID=", 0) == 0)
            pid_ = std::stoi(line.substr(10));
        else if (line.rfind("PULSE_SERVER=", 0) == 0)
            server_ = line.substr(13);
    }
    if (status != 0 || pid_ <= 0 || server_.empty()) {
        // The log must be read before stop(), which deletes the folder. A constructor that throws
        // gets no destructor call, so the cleanup has to happen here.
        std::ifstream log(folder_ + "/server.log");
        std::stringstream text;
        text << log.rdbuf();
        stop();
        throw std::runtime_error(std::string("the virtual microphone on ") + name(kind_) +
                                 " did not start: " + output + text.str());
    }
}

void VirtualMic::kill()
{
    runProgram({kScript, "kill", folder_});
    pid_ = 0;
}

void VirtualMic::comeBack()
{
    std::string output;
    const int status = runProgram({kScript, "restart", folder_}, &output);
    readVariables(status, output);
}

VirtualMic::~VirtualMic()
{
    stop();
}

void VirtualMic::stop()
{
    if (pid_ > 0 && alive(pid_)) {
        ::kill(pid_, SIGTERM);
        // Up to 100 polls of 50 ms give the server about five seconds to exit before SIGKILL.
        for (int i = 0; i < 100 && alive(pid_); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (alive(pid_))
            ::kill(pid_, SIGKILL);
    }
    pid_ = 0;
    if (!folder_.empty()) {
        // Clears the script's own record of the server as well.
        runProgram({kScript, "stop", folder_});
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
        folder_.clear();
    }
}

int VirtualMic::run(const std::vector<std::string>& argv) const
{
    return wait(spawn(argv));
}

pid_t VirtualMic::spawn(const std::vector<std::string>& argv) const
{
    // PULSE_SERVER is already in this process's environment, and so in the child's.
    return launch(argv, -1);
}

int VirtualMic::wait(pid_t child)
{
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    // A death by signal maps as in a shell: SIGKILL, 9, gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace velmora::soundcheck
