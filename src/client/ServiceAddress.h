#pragma once

#include <optional>
#include <string>

namespace velmora::ServiceAddress {

/// The service's base address (scheme, host, port; no trailing slash). The build supplies it;
/// it is fixed the first time anything reads it.
std::string base();

/// The WebSocket form of the base address (http → ws, https → wss), or nothing when the base
/// has neither scheme.
std::optional<std::string> webSocketBase();

/// See KivoAPI::setServiceBaseURLForProcess.
bool overrideForProcess(const std::string& baseURL);

} // namespace velmora::ServiceAddress
