// Which application has the focus on a Wayland session: the compositor's window list (its
// changes count at each window's "done"), then XWayland's window class, then the terminal role.

#include "platform/linux/wayland/ToplevelFocus.h"
#include "desktop/PasteChord.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

using velmora::PasteChord;
using velmora::linux_backend::ToplevelFocus;
using velmora::linux_backend::waylandFocusedApplication;

namespace {

TEST(ToplevelFocusTest, TracksTheActivatedWindowAtEachDone)
{
    ToplevelFocus windows;
    EXPECT_EQ(windows.activeAppId(), std::nullopt);

    // A window's first bundle: nothing counts before its "done".
    windows.appId(1, "org.gnome.TextEditor");
    windows.state(1, true);
    EXPECT_EQ(windows.activeAppId(), std::nullopt);
    windows.done(1);
    EXPECT_EQ(windows.activeAppId(), "org.gnome.TextEditor");

    // Focus moves to a terminal: the compositor may send the new window's bundle before the old
    // one's deactivation; the window activated last wins meanwhile.
    windows.appId(2, "foot");
    windows.state(2, true);
    windows.done(2);
    EXPECT_EQ(windows.activeAppId(), "foot");
    windows.state(1, false);
    windows.done(1);
    EXPECT_EQ(windows.activeAppId(), "foot");

    // An app id changes only with its "done"; the state stays as it was.
    windows.appId(2, "footclient");
    EXPECT_EQ(windows.activeAppId(), "foot");
    windows.done(2);
    EXPECT_EQ(windows.activeAppId(), "footclient");

    // The focused window closes: none is activated until the compositor says so.
    windows.closed(2);
    EXPECT_EQ(windows.activeAppId(), std::nullopt);
    windows.state(1, true);
    windows.done(1);
    EXPECT_EQ(windows.activeAppId(), "org.gnome.TextEditor");

    // An XWayland window under a compositor that gives those no app id.
    windows.state(1, false);
    windows.done(1);
    windows.state(3, true);
    windows.done(3);
    EXPECT_EQ(windows.activeAppId(), "");
}

TEST(ToplevelFocusTest, ReadsActivatedFromTheStateArray)
{
    const std::uint32_t maximizedActivated[] = {0, 2};
    const std::uint32_t maximizedFullscreen[] = {0, 3};
    EXPECT_TRUE(ToplevelFocus::saysActivated(maximizedActivated, 2));
    EXPECT_FALSE(ToplevelFocus::saysActivated(maximizedFullscreen, 2));
    EXPECT_FALSE(ToplevelFocus::saysActivated(nullptr, 0));
}

TEST(ToplevelFocusTest, ChoosesTheChordFromAppIdThenXWaylandThenTheRole)
{
    struct Case {
        const char* name;
        std::optional<std::string> appId;
        std::vector<std::string> xwayland;
        bool terminalRole;
        std::vector<std::string> classes;
        PasteChord chord;
    };
    const std::vector<Case> cases{
        {"native terminal by its app id", "foot", {}, false, {"foot"}, PasteChord::ctrlShiftV},
        {"a stale XWayland class does not outvote the app id",
         "org.gnome.TextEditor",
         {"xterm", "XTerm"},
         false,
         {"org.gnome.TextEditor"},
         PasteChord::ctrlV},
        {"XWayland window without app id",
         "",
         {"xterm", "XTerm"},
         false,
         {"xterm", "XTerm"},
         PasteChord::shiftInsert},
        {"no window list (GNOME, KDE): XWayland's class",
         std::nullopt,
         {"konsole"},
         false,
         {"konsole"},
         PasteChord::ctrlShiftV},
        {"no window list, native window: the role alone", std::nullopt, {}, true, {}, PasteChord::ctrlShiftV},
        {"unknown native application",
         "org.example.Notes",
         {},
         false,
         {"org.example.Notes"},
         PasteChord::ctrlV},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int asked = 0;
        const auto info = waylandFocusedApplication(
            c.appId,
            [&] {
                ++asked;
                return c.xwayland;
            },
            c.terminalRole);
        EXPECT_EQ(info.windowClasses, c.classes);
        EXPECT_EQ(info.isTerminal, c.terminalRole);
        EXPECT_EQ(velmora::pasteChordFor(info, {}), c.chord);
        // XWayland is asked only when the compositor named no application.
        EXPECT_EQ(asked, c.appId && !c.appId->empty() ? 0 : 1);
    }
}

} // namespace
