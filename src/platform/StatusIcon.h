#pragma once

namespace velmora::platform {

/// What the status icon shows: ready, recording, waiting for the text, or the last dictation
/// failed (or the microphone is off limits).
enum class StatusIcon { idle, recording, working, failed };

/// The look's name, for logs and tests.
inline const char* statusIconName(StatusIcon icon)
{
    switch (icon) {
    case StatusIcon::idle:
        return "idle";
    case StatusIcon::recording:
        return "recording";
    case StatusIcon::working:
        return "working";
    case StatusIcon::failed:
        return "failed";
    }
    return "";
}

} // namespace velmora::platform
