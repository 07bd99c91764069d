#include "platform/linux/desktop/ControlClient.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace velmora::linux_backend {

namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

} // namespace

std::string ControlClient::defaultSocketPath()
{
    // The same rule as the running instance's listener (SingleInstance::defaultName).
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat info {};
    if (runtime && runtime[0] == '/' && stat(runtime, &info) == 0 && S_ISDIR(info.st_mode))
        return std::string(runtime) + "/velmora.socket";
    const char* temp = std::getenv("TMPDIR");
    std::string folder = temp && temp[0] == '/' ? temp : "/tmp";
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder + "/velmora-" + std::to_string(getuid());
}

int ControlClient::run(ControlCommand command, const char* option)
{
    switch (send(defaultSocketPath(), command)) {
    case Result::delivered:
        return 0;
    case Result::notRunning:
        std::fprintf(stderr, "Velmora не запущена: команду %s передать некому. Запустите velmora.\n", option);
        return 1;
    case Result::noAnswer:
        break;
    }
    std::fprintf(stderr, "Velmora не ответила на команду %s.\n", option);
    return 1;
}

ControlClient::Result ControlClient::send(const std::string& socketPath, ControlCommand command,
                                          int timeoutMs)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath.empty() || socketPath.size() >= sizeof(address.sun_path))
        return Result::notRunning;
    std::memcpy(address.sun_path, socketPath.data(), socketPath.size());

    Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.get() < 0)
        return Result::notRunning;
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
        return Result::notRunning;

    // The running instance reads up to an empty line, acts, then answers "ok".
    const std::string message = controlCommandLine(command) + "\n\n";
    std::size_t sent = 0;
    while (sent < message.size()) {
        const ssize_t written =
            ::send(socket.get(), message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return Result::noAnswer;
        sent += static_cast<std::size_t>(written);
    }

    std::string answer;
    pollfd waiting{socket.get(), POLLIN, 0};
    while (answer.find('\n') == std::string::npos) {
        const int ready = ::poll(&waiting, 1, timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return Result::noAnswer;
        char buffer[64];
        const ssize_t got = ::read(socket.get(), buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        answer.append(buffer, static_cast<std::size_t>(got));
    }
    return answer.starts_with("ok") ? Result::delivered : Result::noAnswer;
}

} // namespace velmora::linux_backend
