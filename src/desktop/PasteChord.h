#pragma once

#include "platform/FocusedApplication.h"
#include "platform/KeySynth.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

/// The keystroke that pastes in the focused application. Most applications paste on the
/// desktop's usual chord; terminal emulators read Ctrl+V as "insert the next key literally"
/// and paste on Ctrl+Shift+V, and some (xterm, urxvt) on Shift+Insert, which pastes the
/// primary selection. The raw values are what config.json stores under "pasteChords".
enum class PasteChord { ctrlV, ctrlShiftV, shiftInsert };

std::optional<PasteChord> parsePasteChord(std::string_view raw);
std::string_view rawValue(PasteChord chord);

/// Window classes (compared without regard to case) of applications that do not paste on
/// Ctrl+V, and their chord.
const std::map<std::string, PasteChord, std::less<>>& builtInPasteChords();

/// The chord for the focused application: the user's table (window class → raw value) first,
/// then the built-in one, then the accessibility tree's "terminal" role; Ctrl+V otherwise.
/// Entries of the user's table whose value names no chord are passed over.
PasteChord pasteChordFor(const platform::FocusedApplicationInfo& app,
                         const std::map<std::string, std::string>& userTable);

/// The chord's key events, down then up: the V key with Control (and Shift), or Insert with
/// Shift.
std::vector<platform::SyntheticKeyEvent> keyEvents(PasteChord chord);

} // namespace velmora
