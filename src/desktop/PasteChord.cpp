/*
 * Chooses the paste keystroke for the focused window and spells it out as key events.
 * `pasteChordFor` lower-cases the window's class names, tries them against the user's table, then
 * against the built-in one, and finally falls back on the terminal flag. `keyEvents` turns the
 * chosen chord into a press and a release, while the raw-value functions translate between chords
 * and their stored names through one shared table.
 */
#include "desktop/PasteChord.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace velmora {

namespace {

constexpr std::array<std::pair<std::string_view, PasteChord>, 3> kRaw{{
    {"ctrl+v", PasteChord::ctrlV},
    {"ctrl+shift+v", PasteChord::ctrlShiftV},
    {"shift+insert", PasteChord::shiftInsert},
}};

std::string lowered(std::string_view text)
{
    std::string out(text);
    // Taken as `unsigned char` because `std::tolower` is undefined for negative values, which the
    // bytes of non-ASCII names can be where `char` is signed.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

} // namespace

std::optional<PasteChord> parsePasteChord(std::string_view raw)
{
    // An exact comparison: unlike window classes, chord names are not lower-cased, so "Ctrl+V"
    // gives nothing.
    for (const auto& [name, chord] : kRaw)
        if (name == raw)
            return chord;
    return std::nullopt;
}

std::string_view rawValue(PasteChord chord)
{
    for (const auto& [name, value] : kRaw)
        if (value == chord)
            return name;
    // Reached only by a value outside the enumeration; `keyEvents` falls back to the same chord.
    return "ctrl+v";
}

// Keys must be written in lower case, because the lookup lowers only the window's name. Matching
// is on the whole name, which is why "st" and "st-256color" both have entries. The table is built
// on the first call and lives until the program ends, so the returned reference stays valid.
const std::map<std::string, PasteChord, std::less<>>& builtInPasteChords()
{
    // Window classes as X11 reports them (instance and class, lower-cased) and the Wayland app
    // ids of the same programs.
    static const std::map<std::string, PasteChord, std::less<>> table{
        // VTE-based
        {"gnome-terminal", PasteChord::ctrlShiftV},
        {"gnome-terminal-server", PasteChord::ctrlShiftV},
        {"org.gnome.terminal", PasteChord::ctrlShiftV},
        {"org.gnome.console", PasteChord::ctrlShiftV},
        {"kgx", PasteChord::ctrlShiftV},
        {"org.gnome.ptyxis", PasteChord::ctrlShiftV},
        {"ptyxis", PasteChord::ctrlShiftV},
        {"tilix", PasteChord::ctrlShiftV},
        {"com.gexperts.tilix", PasteChord::ctrlShiftV},
        {"terminator", PasteChord::ctrlShiftV},
        {"xfce4-terminal", PasteChord::ctrlShiftV},
        {"mate-terminal", PasteChord::ctrlShiftV},
        {"lxterminal", PasteChord::ctrlShiftV},
        {"sakura", PasteChord::ctrlShiftV},
        {"guake", PasteChord::ctrlShiftV},
        {"tilda", PasteChord::ctrlShiftV},
        {"roxterm", PasteChord::ctrlShiftV},
        {"terminology", PasteChord::ctrlShiftV},
        {"deepin-terminal", PasteChord::ctrlShiftV},
        {"io.elementary.terminal", PasteChord::ctrlShiftV},
        {"pantheon-terminal", PasteChord::ctrlShiftV},
        {"blackbox", PasteChord::ctrlShiftV},
        {"com.raggesilver.blackbox", PasteChord::ctrlShiftV},
        // Qt and others
        {"konsole", PasteChord::ctrlShiftV},
        {"org.kde.konsole", PasteChord::ctrlShiftV},
        {"yakuake", PasteChord::ctrlShiftV},
        {"org.kde.yakuake", PasteChord::ctrlShiftV},
        {"qterminal", PasteChord::ctrlShiftV},
        {"cool-retro-term", PasteChord::ctrlShiftV},
        {"kitty", PasteChord::ctrlShiftV},
        {"alacritty", PasteChord::ctrlShiftV},
        {"org.wezfurlong.wezterm", PasteChord::ctrlShiftV},
        {"wezterm", PasteChord::ctrlShiftV},
        {"wezterm-gui", PasteChord::ctrlShiftV},
        {"foot", PasteChord::ctrlShiftV},
        {"footclient", PasteChord::ctrlShiftV},
        {"com.mitchellh.ghostty", PasteChord::ctrlShiftV},
        {"ghostty", PasteChord::ctrlShiftV},
        {"tabby", PasteChord::ctrlShiftV},
        {"hyper", PasteChord::ctrlShiftV},
        {"contour", PasteChord::ctrlShiftV},
        // X terminals whose paste is Shift+Insert (from the primary selection)
        {"xterm", PasteChord::shiftInsert},
        {"uxterm", PasteChord::shiftInsert},
        {"urxvt", PasteChord::shiftInsert},
        {"rxvt", PasteChord::shiftInsert},
        {"rxvt-unicode", PasteChord::shiftInsert},
        {"urxvtc", PasteChord::shiftInsert},
        {"st", PasteChord::shiftInsert},
        {"st-256color", PasteChord::shiftInsert},
        {"eterm", PasteChord::shiftInsert},
        {"aterm", PasteChord::shiftInsert},
    };
    return table;
}

PasteChord pasteChordFor(const platform::FocusedApplicationInfo& app,
                         const std::map<std::string, std::string>& userTable)
{
    // All classes go through the user's table before the built-in one is consulted. With classes
    // "kitty" and "work" and a user entry "work" for "ctrl+v", the result is Ctrl+V, although
    // "kitty" comes first and is built in.
    for (const auto& name : app.windowClasses) {
        const std::string key = lowered(name);
        // Scanned rather than looked up, since the user's keys keep their own spelling. If two
        // differ only in case, map order decides: "XTerm" is tried before "xterm", and the second
        // still counts when the first one's value names no chord.
        for (const auto& [cls, raw] : userTable)
            if (lowered(cls) == key)
                if (auto chord = parsePasteChord(raw))
                    return *chord;
    }
    for (const auto& name : app.windowClasses) {
        const auto& table = builtInPasteChords();
        if (auto it = table.find(lowered(name)); it != table.end())
            return it->second;
    }
    return app.isTerminal ? PasteChord::ctrlShiftV : PasteChord::ctrlV;
}

// The modifiers travel as flags on the main key's two events; no separate Control or Shift events
// are produced. The release carries the same flags as the press, and callers must post the events
// in the order given.
std::vector<platform::SyntheticKeyEvent> keyEvents(PasteChord chord)
{
    namespace key = platform::key;
    namespace modifier = platform::modifier;
    switch (chord) {
    case PasteChord::ctrlShiftV:
        return {{key::v, true, modifier::control | modifier::shift},
                {key::v, false, modifier::control | modifier::shift}};
    case PasteChord::shiftInsert:
        return {{key::insert, true, modifier::shift}, {key::insert, false, modifier::shift}};
    case PasteChord::ctrlV:
    default:
        return {{key::v, true, modifier::control}, {key::v, false, modifier::control}};
    }
}

} // namespace velmora
