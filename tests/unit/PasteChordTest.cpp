// The paste chord follows the focused application (terminals do not paste on Ctrl+V), and
// Shift+Insert, which pastes the primary selection, gets the text there too.
#include "desktop/PasteChord.h"
#include "desktop/Paster.h"
#include "platform/sim/SimKeySynth.h"
#include "platform/sim/SimMainQueue.h"
#include "platform/sim/SimPasteboard.h"
#include "platform/sim/VirtualClock.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace velmora;
using platform::FocusedApplicationInfo;
using platform::PasteboardItem;

namespace {

// A usable entry in the user's table beats both the built-in classes and the terminal role, and
// when nothing matches the answer is Ctrl+V. The kitty case with the role set shows this: the role
// would call for Ctrl+Shift+V, yet the table's ctrl+v is returned.
TEST(PasteChordTest, FollowsTheWindowClassTheUserTableAndTheTerminalRole)
{
    // "cmd+v" names no chord. Its case sets the terminal role so that skipping the entry gives
    // Ctrl+Shift+V, which cannot be confused with falling back to plain Ctrl+V.
    const std::map<std::string, std::string> user{
        {"MyTerm", "shift+insert"}, {"kitty", "ctrl+v"}, {"Broken", "cmd+v"}, {"xterm", "ctrl+shift+v"}};
    struct Case {
        const char* name;
        FocusedApplicationInfo app;
        std::map<std::string, std::string> table;
        PasteChord expected;
    };
    const std::vector<Case> cases{
        {"unknown application", {{"gedit", "Gedit"}, false}, {}, PasteChord::ctrlV},
        {"nothing known at all", {}, {}, PasteChord::ctrlV},
        {"VTE terminal by its class",
         {{"xfce4-terminal", "Xfce4-terminal"}, false},
         {},
         PasteChord::ctrlShiftV},
        {"class compared without case", {{"GNOME-TERMINAL-SERVER"}, false}, {}, PasteChord::ctrlShiftV},
        {"Wayland app id", {{"org.wezfurlong.wezterm"}, false}, {}, PasteChord::ctrlShiftV},
        {"xterm pastes the primary selection", {{"xterm", "XTerm"}, false}, {}, PasteChord::shiftInsert},
        {"urxvt", {{"urxvt", "URxvt"}, false}, {}, PasteChord::shiftInsert},
        {"unknown class with the terminal role", {{"myterm2"}, true}, {}, PasteChord::ctrlShiftV},
        {"the user's table adds a class", {{"myterm", "MyTerm"}, false}, user, PasteChord::shiftInsert},
        {"the user's table overrides the built-in one", {{"kitty"}, false}, user, PasteChord::ctrlV},
        {"and the role", {{"kitty"}, true}, user, PasteChord::ctrlV},
        {"by the instance name as well", {{"xterm", "XTerm"}, false}, user, PasteChord::ctrlShiftV},
        {"an entry naming no chord is passed over", {{"broken"}, true}, user, PasteChord::ctrlShiftV},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pasteChordFor(c.app, c.table), c.expected);
    }
    // The name of a chord must parse back to the same chord, since the user's table refers to
    // chords by these names.
    for (PasteChord chord : {PasteChord::ctrlV, PasteChord::ctrlShiftV, PasteChord::shiftInsert})
        EXPECT_EQ(parsePasteChord(rawValue(chord)), chord);
    // Chord names are matched with their exact case, unlike window classes.
    EXPECT_EQ(parsePasteChord("Ctrl+V"), std::nullopt);
}

// Holds a clipboard and a primary selection with different former contents, so a mix-up between
// them shows. The clock is declared before the queue because members are initialised in that order
// and the queue is built from it.
struct ChordPaste : ::testing::Test {
    std::shared_ptr<sim::VirtualClock> clock = std::make_shared<sim::VirtualClock>();
    sim::SimMainQueue main{clock};
    std::shared_ptr<sim::SimPasteboard> clipboard = std::make_shared<sim::SimPasteboard>();
    std::shared_ptr<sim::SimPasteboard> primary = std::make_shared<sim::SimPasteboard>();
    sim::SimKeySynth keys;
    const std::vector<PasteboardItem> formerClipboard{{{"text/plain;charset=utf-8", "копия"}}};
    const std::vector<PasteboardItem> formerPrimary{{{"text/plain;charset=utf-8", "выделено"}}};

    void SetUp() override
    {
        // Paster::paste is given only the clipboard and reaches the primary selection through this
        // link.
        clipboard->primary = primary;
        clipboard->copyFromOtherApplication(formerClipboard);
        primary->copyFromOtherApplication(formerPrimary);
    }
};

TEST_F(ChordPaste, EachChordPostsItsKeysAndOnlyShiftInsertTouchesThePrimarySelection)
{
    struct Case {
        PasteChord chord;
        platform::KeyCode key;
        platform::ModifierFlags flags;
        bool primaryGetsTheText;
    };
    namespace key = platform::key;
    constexpr auto ctrl = platform::modifier::control, shift = platform::modifier::shift;
    for (const Case& c : {Case{PasteChord::ctrlV, key::v, ctrl, false},
                          Case{PasteChord::ctrlShiftV, key::v, ctrl | shift, false},
                          Case{PasteChord::shiftInsert, key::insert, shift, true}}) {
        SCOPED_TRACE(std::string(rawValue(c.chord)));
        // Sets the former contents anew for each chord. The key log is not cleared, so the events
        // of this round are found by counting from the size taken just below.
        SetUp();
        const auto before = keys.posted().size();
        Paster::paste(clipboard, keys, main, "текст", true, c.chord);
        ASSERT_EQ(keys.posted().size(), before + 2);
        const auto& down = keys.posted()[before];
        const auto& up = keys.posted()[before + 1];
        EXPECT_EQ(down.keyCode, c.key);
        EXPECT_TRUE(down.keyDown);
        EXPECT_EQ(up.keyCode, c.key);
        EXPECT_FALSE(up.keyDown);
        EXPECT_EQ(down.flags, c.flags);
        EXPECT_EQ(up.flags, c.flags);
        // The clipboard gets the text under every chord, including Shift+Insert, which writes the
        // primary selection in addition.
        EXPECT_EQ(clipboard->plainText(), "текст");
        EXPECT_EQ(primary->plainText(), c.primaryGetsTheText ? "текст" : "выделено");

        // Advancing by exactly the delay is enough for the restore to run. The primary selection
        // must end with its former contents whether or not it was written.
        clock->advance(Paster::kRestoreDelaySeconds);
        EXPECT_EQ(clipboard->contents(), formerClipboard);
        EXPECT_EQ(primary->contents(), formerPrimary);
    }
}

// A new selection made after the paste changes only the primary's count. Its restore is therefore
// dropped, while the clipboard, whose count has not moved, still gets its former contents back.
TEST_F(ChordPaste, TheTwoSelectionsAreRestoredEachByItsOwnCount)
{
    Paster::paste(clipboard, keys, main, "текст", true, PasteChord::shiftInsert);
    primary->copyFromOtherApplication({{{"text/plain;charset=utf-8", "новое выделение"}}});
    clock->advance(Paster::kRestoreDelaySeconds);
    EXPECT_EQ(clipboard->contents(), formerClipboard);
    EXPECT_EQ(primary->plainText(), "новое выделение");
}

TEST_F(ChordPaste, WithoutADesktopPrimarySelectionShiftInsertStillPastesTheClipboard)
{
    // Paster has to cope with a null primary: the clipboard is still written, and both the
    // key-down and the key-up are still sent.
    clipboard->primary.reset();
    Paster::paste(clipboard, keys, main, "текст", false, PasteChord::shiftInsert);
    EXPECT_EQ(clipboard->plainText(), "текст");
    EXPECT_EQ(keys.posted().size(), 2u);
}

} // namespace
