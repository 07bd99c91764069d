#pragma once

#include "LocalService.h"

#include <QCoreApplication>

#include <chrono>
#include <functional>

namespace velmora::loopback {

/// The process's application object (made on first use, on the calling thread, which the
/// tests treat as the main thread).
QCoreApplication& app();

/// Runs the main thread's event loop until `done` holds or `timeout` passes.
bool spinUntil(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));

/// One local service per test program, on a free loopback port, with the process's service
/// address pointed at it. The address is fixed for the process once used.
localservice::LocalService& sharedService(const localservice::ServiceOptions& options = {});

/// A listening TCP socket on a free loopback port, for the tests' own raw servers; -1 when none
/// could be made. `port` receives the port.
int listenOnLoopback(int& port);

} // namespace velmora::loopback
