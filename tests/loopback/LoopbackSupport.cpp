/*
 * Gives the loopback tests one application object, one local service and a way to run the main
 * event loop while waiting. Starting the service creates the application first, then points the
 * client at the service's address, which must happen before anything uses that address. Both
 * objects are created once and never deleted.
 */
#include "LoopbackSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "client/KivoAPI.h"

#include <QDeadlineTimer>

#include <cstdlib>
#include <stdexcept>

namespace velmora::loopback {

QCoreApplication& app()
{
    // QCoreApplication keeps references to argc and argv, so they must live as long as it does.
    static int argc = 1;
    static char name[] = "velmora-loopback-test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* instance = [] {
        // Loopback traffic must not wander off to a proxy the test machine may have set.
        for (const char* variable :
             {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            unsetenv(variable);
        return new QCoreApplication(argc, argv);
    }();
    return *instance;
}

bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    QDeadlineTimer deadline(timeout);
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // zero timeout.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

localservice::LocalService& sharedService(const localservice::ServiceOptions& options)
{
    // Only the first successful call reads `options`; later calls get the running service whatever
    // they pass.
    static localservice::LocalService* service = [&options] {
        app();
        auto* started = new localservice::LocalService();
        if (auto failure = started->start(options))
            throw std::runtime_error("local service: " + *failure);
        if (!KivoAPI::setServiceBaseURLForProcess(started->baseURL()))
            throw std::runtime_error("the service address was used before the local service started");
        // Stopped before Qt's own globals go away at exit.
        std::atexit([] { sharedService().stop(); });
        return started;
    }();
    return *service;
}

int listenOnLoopback(int& port)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0 lets the kernel pick a free port, which getsockname then reads back; `port` is
    // written only on success.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener, 16) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (listener >= 0)
            ::close(listener);
        return -1;
    }
    port = ntohs(address.sin_port);
    return listener;
}

} // namespace velmora::loopback
