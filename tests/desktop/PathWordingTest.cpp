// What the setup window and the status line say about the hotkey's and the paste's paths on a
// Wayland session: never the input group where the desktop's portals carry the keys.

#include "platform/linux/desktop/PathWording.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using velmora::linux_backend::PathFacts;
namespace PathWording = velmora::linux_backend::PathWording;

namespace {

using Shortcut = PathFacts::Shortcut;
using Paste = PathFacts::Paste;

// Checks the Russian texts built by sessionHint and adjust by looking for fragments, so a sentence
// may be reworded as long as its key words stay. The first test turns each row's PathFacts into a
// hint and searches it for pieces that must and must not occur. The second runs adjust on a fresh
// default Wording and compares the result with an untouched one. Both tests share the rule that a
// path carried by the portals must not send the user to the input group.
struct HintCase {
    const char* name;
    PathFacts facts;
    /// Pieces the hint must hold, and pieces it must not.
    std::vector<std::string> has;
    std::vector<std::string> hasNot;
};

// The optional trigger has two empty forms that the hint must tell apart. Passing {} gives
// nullopt, a desktop that does not report the key, while "" gives a present but empty string, a
// shortcut bound with no key yet.
PathFacts facts(Shortcut shortcut, std::optional<std::string> trigger, bool devices, Paste paste,
                unsigned version)
{
    PathFacts f;
    f.shortcut = shortcut;
    f.trigger = std::move(trigger);
    f.inputDevices = devices;
    f.paste = paste;
    f.portalVersion = version;
    return f;
}

TEST(PathWording, TheSetupWindowSaysWhatThePathsAre)
{
    const std::vector<HintCase> cases = {
        {"sway without device access: the group or the compositor's bindings",
         facts(Shortcut::notChosen, {}, false, Paste::other, 0),
         {"группе input", "velmora --press"},
         {}},
        {"devices readable, no portal: nothing to say",
         facts(Shortcut::notChosen, {}, true, Paste::other, 0),
         {},
         {}},
        {"KDE, shortcut with its key, consent per session (version 1)",
         facts(Shortcut::bound, "F9", false, Paste::started, 1),
         {"Клавиша диктовки — F9", "настройках сочетаний клавиш", "на один сеанс"},
         {"input"}},
        {"a portal that keeps the consent (version 2) needs no word about it",
         facts(Shortcut::bound, "Meta+F9", false, Paste::started, 2),
         {"Клавиша диктовки — Meta+F9"},
         {"сеанс", "input"}},
        {"bound without a key (KDE until the user picks one)",
         facts(Shortcut::bound, "", false, Paste::started, 1),
         {"пока не назначена", "«Диктовка»", "F9"},
         {"input", "Клавиша диктовки —"}},
        {"a desktop that does not say the key",
         facts(Shortcut::bound, {}, false, Paste::other, 0),
         {"назначает рабочий стол", "«Диктовка»"},
         {"input", "не назначена"}},
        {"shortcut still being bound: no advice yet",
         facts(Shortcut::waiting, {}, false, Paste::other, 0),
         {},
         {}},
        {"no shortcut from this desktop (GNOME before 48): the old ways",
         facts(Shortcut::failed, {}, false, Paste::started, 1),
         {"группе input", "на один сеанс"},
         {"«Диктовка»"}},
        {"the desktop may ask for the consent",
         facts(Shortcut::bound, "F9", true, Paste::waiting, 1),
         {"может спросить", "удалённое управление"},
         {"input"}},
        {"the consent was refused",
         facts(Shortcut::bound, "F9", true, Paste::refused, 1),
         {"не разрешено", "Ctrl+V"},
         {"input"}},
    };
    // The rows are independent: each one builds its own hint, and EXPECT rather than ASSERT lets
    // the remaining rows run after a mismatch.
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string hint = PathWording::sessionHint(test.facts);
        // An empty `has` list is a claim of its own: the hint must be exactly empty. A row that
        // fills only `hasNot` would therefore also demand an empty hint.
        if (test.has.empty()) {
            EXPECT_EQ(hint, "");
        }
        for (const auto& piece : test.has)
            EXPECT_NE(hint.find(piece), std::string::npos) << hint;
        // For example, the version 2 row fails if "сеанс" turns up, because a consent that is kept
        // needs no remark about lasting one session.
        for (const auto& piece : test.hasNot)
            EXPECT_EQ(hint.find(piece), std::string::npos) << hint;
    }
}

TEST(PathWording, MissingPathTextsFollowTheChosenPaths)
{
    // The first two flags are the arguments of adjust, the last two say which text must differ
    // afterwards. The middle row shows that they act separately: with uinput behind the paste
    // portal only the hotkey text changes.
    struct Case {
        const char* name;
        bool portalShortcut, portalPasteOnly;
        bool hotkeyChanged, pasteChanged;
    };
    const std::vector<Case> cases = {
        {"no portal", false, false, false, false},
        {"shortcut portal, uinput behind the paste portal", true, false, true, false},
        {"both through the portals", true, true, true, true},
    };
    // The baseline is a default Wording that never goes through adjust, so the test needs no copy
    // of the default texts.
    const velmora::platform::Wording before;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // adjust edits its argument in place, so each row starts from a new object and no change
        // carries over from the row before.
        velmora::platform::Wording wording;
        PathWording::adjust(wording, test.portalShortcut, test.portalPasteOnly);
        // Comparing two booleans checks both directions: a text that should change must differ,
        // and one that should not must stay identical to the default.
        EXPECT_EQ(wording.noHotkeyStatus != before.noHotkeyStatus, test.hotkeyChanged);
        EXPECT_EQ(wording.noAccessibilityStatus != before.noAccessibilityStatus, test.pasteChanged);
        if (test.hotkeyChanged) {
            EXPECT_NE(wording.noHotkeyStatus.find("сочетаний клавиш"), std::string::npos);
        }
        if (test.pasteChanged) {
            EXPECT_NE(wording.noAccessibilityStatus.find("удалённое управление"), std::string::npos);
        }
        // This runs for every row, so the unadjusted default texts must not mention "input"
        // either.
        EXPECT_EQ(wording.noHotkeyStatus.find("input"), std::string::npos);
        EXPECT_EQ(wording.noAccessibilityStatus.find("input"), std::string::npos);
    }
}

} // namespace
