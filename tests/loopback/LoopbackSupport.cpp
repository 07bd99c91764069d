#include "LoopbackSupport.h"

#include "client/KivoAPI.h"

#include <QDeadlineTimer>

#include <cstdlib>
#include <stdexcept>

namespace velmora::loopback {

QCoreApplication& app()
{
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
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

localservice::LocalService& sharedService(const localservice::ServiceOptions& options)
{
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

} // namespace velmora::loopback
