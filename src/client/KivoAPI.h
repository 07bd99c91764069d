#pragma once

#include "config/Result.h"
#include "platform/HttpClient.h"

#include <functional>
#include <string>

namespace velmora::KivoAPI {

/// The batch transcription endpoint: the service's base address plus
/// "/v1/audio/transcriptions". Made once, on first use, and kept for the life of the process.
std::string restURL();

/// Uploads one WAV as a multipart POST and hands back the recognised text or an error.
/// Returns at once. `completion` runs exactly once, on the HTTP client's thread (never the
/// main thread); callers hop to the main queue themselves.
void transcribe(platform::HttpClient& http, std::string wav, std::string apiKey, bool prettify,
                std::string language, std::function<void(Result<std::string>)> completion);

/// Points this process at another service base address (scheme, host, port), e.g. a local
/// stand-in on a loopback port chosen at run time. Only test programs and developer tools
/// call it, before anything has used the address; the application never does. Returns false
/// (and changes nothing) when the address has already been used or is not http(s).
bool setServiceBaseURLForProcess(const std::string& baseURL);

/// The multipart body of one request, byte for byte.
std::string multipartBody(const std::string& boundary, const std::string& wav, bool prettify,
                          const std::string& language);

/// Reads one finished transfer into the request's outcome.
Result<std::string> interpret(const platform::HttpResult& result);

} // namespace velmora::KivoAPI
