/*
 * Carries one control command from a short-lived process to the instance that is already running.
 * The entry point looks up the instance's place without starting anything, tries its socket, and
 * keeps trying while the instance lock is held but nothing listens yet. The result ends up as an
 * exit status and, on failure, one line on stderr.
 */
#include "platform/linux/desktop/ControlClient.h"

#include "platform/linux/desktop/ProcessAge.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace velmora::linux_backend {

ControlClient::Result ControlClient::send(const InstancePlace& place, ControlCommand command, int timeoutMs,
                                          int startingMs, bool launchedForIt)
{
    InstanceRequest request;
    request.commands.push_back(command);
    // Bounds only the wait for a listening socket and is checked between attempts. With 3000 and
    // 1000 ms, an attempt begun near the end may bring the whole call to about 4 seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(startingMs);
    for (;;) {
        // The instance times the command from when this process began: the key moved then.
        if (launchedForIt)
            request.launchAge = processAgeSeconds();
        // Only a socket nobody listens on is tried again. Every other result returns, so a command
        // that may already have arrived, such as a toggle, is not sent twice.
        switch (deliverToInstance(place.socket, request, timeoutMs)) {
        case Delivery::delivered:
            return Result::delivered;
        case Delivery::foreignPeer:
            return Result::foreignPeer;
        case Delivery::noAnswer:
        case Delivery::tooLong:
        case Delivery::brokenLink:
            return Result::noAnswer;
        case Delivery::notListening:
            break;
        }
        // No socket to talk to: either nobody runs, or the instance is still starting (it
        // holds the lock before it listens).
        if (!InstanceLock::isHeld(place.lock))
            return Result::notRunning;
        if (std::chrono::steady_clock::now() >= deadline)
            return Result::noAnswer;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

ControlClient::Outcome ControlClient::run(ControlCommand command, const char* option)
{
    // Starts as a failure; only a delivered command sets 0.
    Outcome outcome{1, {}};
    const auto lookup = findInstancePlace(false);
    if (!lookup.place) {
        outcome.message = lookup.problem;
    } else {
        switch (send(*lookup.place, command, 1000, 3000, true)) {
        case Result::delivered:
            outcome.status = 0;
            return outcome;
        case Result::notRunning:
            outcome.message = std::string("Velmora не запущена: команду ") + option +
                              " передать некому. Запустите velmora.";
            break;
        case Result::noAnswer:
            outcome.message = std::string("Velmora не ответила на команду ") + option + ".";
            break;
        case Result::foreignPeer:
            outcome.message = "Velmora: сокет " + lookup.place->socket +
                              " принадлежит другому пользователю, команда ему не передана.";
            break;
        }
    }
    std::fprintf(stderr, "%s\n", outcome.message.c_str());
    return outcome;
}

} // namespace velmora::linux_backend
