#pragma once

namespace velmora::platform {

/// The short sounds Velmora plays: recording has started (speak now), the text was delivered,
/// the key was saved in the setup window.
enum class SoundCue { recordingStarted, delivered, keySaved };

/// The cue's name, for logs and tests.
inline const char* soundCueName(SoundCue cue)
{
    switch (cue) {
    case SoundCue::recordingStarted:
        return "recordingStarted";
    case SoundCue::delivered:
        return "delivered";
    case SoundCue::keySaved:
        return "keySaved";
    }
    return "";
}

} // namespace velmora::platform
