#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velmora::localservice {

/// One frame the service sends as it is, for feeding clients odd or malformed input.
struct RawFrame {
    bool binary = false;
    std::string data;
};

/// What the service answers. A test sets it before the client connects; each request and
/// each stream reads the script as it stands when it begins.
struct ServiceScript {
    /// Keys let in; nothing means every key. Others get 401 (batch) or a refused upgrade.
    std::optional<std::set<std::string>> acceptedKeys;
    /// The text handed back: the batch answer's "text" and the streaming "final".
    std::string transcript;

    // Batch endpoint.
    std::optional<int> httpStatus;       // answer with this status whatever came in
    std::optional<std::string> httpBody; // ... and/or this body
    double answerDelaySeconds = 0;       // a slow service

    // Streaming endpoint.
    double readyDelaySeconds = 0;
    bool neverReady = false;
    std::vector<std::string> partials; // one "partial" after each audio frame, in order
    enum class FinalWhen { afterStop, afterPartials, never };
    FinalWhen finalWhen = FinalWhen::afterStop;
    std::vector<RawFrame> framesAfterReady; // sent verbatim right after "ready"
    bool binaryAnswers = false;             // the service's JSON messages as binary frames
    std::optional<int> errorAfterChunks;    // an "error" message after this many audio frames
    std::optional<int> dropAfterChunks;     // cut the connection after this many audio frames
};

} // namespace velmora::localservice
