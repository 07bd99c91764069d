#pragma once

#include "config/Error.h"
#include "config/Result.h"
#include "platform/Paths.h"

#include <map>
#include <optional>
#include <string>

namespace velmora {

/// Every user setting, as one value. Stored as config.json in the "KivoDictation" folder of the
/// user's application-support directory; the JSON keys are the field names.
struct AppConfig {
    std::string apiKey;
    std::string hotkey = "rightOption";
    std::string mode = "stream";
    bool prettify = true;
    std::string language = "auto";
    bool tapToToggle = true;
    bool restoreClipboard = true;
    bool showHUD = true;
    bool sounds = true;
    bool addLeadingSpace = true;
    std::map<std::string, std::string> replacements;
    /// Window class → paste chord ("ctrl+v", "ctrl+shift+v", "shift+insert"), over the
    /// built-in table of terminals. Optional in the file: a missing key means no additions.
    std::map<std::string, std::string> pasteChords;
    /// The input device to record (the sound system's name for it); absent = the system default.
    std::optional<std::string> microphone;
    /// How the menu named `microphone` when it was chosen, so that the choice can still be shown
    /// by that name while the device is unplugged (the server forgets an absent device).
    std::optional<std::string> microphoneDescription;
    /// What the desktop's remote-desktop portal gave back for the user's consent to the paste
    /// keys, so that the next run is not asked again; empty for none. Optional in the file.
    std::string remoteDesktopRestoreToken;

    struct Loaded;
    struct Saved;

    /// Reads the file. Never fails: a missing file is created with the defaults, a broken or
    /// unreadable one yields the defaults and a message, and is never overwritten here.
    /// A config.json that is a symbolic link is read and saved through it; one that leads
    /// nowhere counts as unreadable.
    static Loaded load(platform::Paths& paths);
    /// Replaces the file atomically (mode 0600). On failure the previous file stays as it was and
    /// the system's error comes back unwrapped. Returns nullopt on success.
    std::optional<Error> save(platform::Paths& paths) const;
    /// `save` that never loses the file in place when it could not be used: an unreadable one
    /// is left alone and the save fails with the reason; one that was read but rejected (now,
    /// or at the last load when `lastLoadFailed`) is first moved aside to
    /// "config.json.bak-<date>-<time>" (mode 0600) and then the save goes ahead.
    Saved saveKeeping(platform::Paths& paths, bool lastLoadFailed) const;

    /// <application support>/KivoDictation
    static std::string folderPath(platform::Paths& paths);
    /// <application support>/KivoDictation/config.json
    static std::string filePath(platform::Paths& paths);

    /// The text `save` writes: every key, sorted, pretty-printed, slashes plain.
    /// Fails only on text that is not UTF-8.
    Result<std::string> encode() const;
    /// Reads a file's bytes strictly: an object at the top, `null` as absent, unknown keys
    /// ignored, `apiKey` trimmed. The error text names keys and types, never values.
    static Result<AppConfig> decode(const std::string& bytes);

    bool operator==(const AppConfig&) const = default;

private:
    std::optional<Error> saveAt(platform::Paths& paths, const std::optional<std::string>& where) const;
};

/// What `AppConfig::saveKeeping` hands back.
struct AppConfig::Saved {
    /// Set when nothing new was written; a file moved aside before the failure stays moved.
    std::optional<Error> error;
    /// Where the file in place went before the save, when it was moved aside.
    std::optional<std::string> movedAside;
};

/// What `AppConfig::load` hands back.
struct AppConfig::Loaded {
    AppConfig config;
    /// Set when the file exists but cannot be used; `config` is then the default record.
    std::optional<std::string> message;
};

} // namespace velmora
