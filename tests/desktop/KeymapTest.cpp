// Real keymaps loaded with setxkbmap while the key monitor runs: which keys can be the hotkey,
// which key is Escape, and that AltGr or a layout switch pressed for real never becomes a
// hotkey press. One session walks through the layouts, so following a change at run time is
// part of every step.
#include "desktop/HotkeyMonitor.h"
#include "platform/linux/x11/XInput2KeyMonitor.h"
#include "support/DesktopTestKit.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace velmora;
using namespace velmora::desktoptest;
using velmora::linux_backend::XInput2KeyMonitor;

namespace {

// evdev keycodes
constexpr unsigned kEscKey = 9, kCapsKey = 66, kRightAlt = 108, kLeftAlt = 64, kLeftShift = 50, kQ = 24,
                   kRightCtrl = 105, kMarkerKey = 52;
constexpr std::uint16_t kEscape = 53, kMarkerCode = 6; // the Z position

struct Layout {
    const char* name;
    QStringList setxkbmap;
    bool rightAltUsable;
    std::string rightAltReason; // substring of the reason when unusable
    bool escKeyIsEscape;
    bool capsKeyIsEscape;
};

class KeymapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        keys = std::make_shared<XInput2KeyMonitor>(nullptr);
        ASSERT_TRUE(keys->available());
        keys->setKeymapChangeHandler([this] { ++keymapChanges; });
        keys->addGlobalMonitor(platform::kKeyDownMask, [this](const platform::KeyEvent& event) {
            keyDowns.push_back(event.keyCode);
        });
        hotkey = std::make_shared<HotkeyMonitor>(keys, HotkeyKind::rightAlt);
        hotkey->onDown = [this] { ++downs; };
        hotkey->onOtherKey = [this](std::uint16_t) { ++others; };
        hotkey->start();
    }

    bool load(const QStringList& arguments)
    {
        const int before = keymapChanges;
        QProcess process;
        // An empty -option first clears the options of the layout before.
        process.start("setxkbmap", QStringList{"-option", ""} + arguments);
        if (!process.waitForFinished(10000) || process.exitCode() != 0)
            return false;
        return waitUntil([&] { return keymapChanges > before; });
    }

    /// Taps keys in order (all pressed, then released in reverse) and lets the events arrive.
    void chord(const std::vector<unsigned>& codes)
    {
        const auto seen = keyDowns.size();
        for (unsigned code : codes)
            keyboard.press(code);
        for (auto it = codes.rbegin(); it != codes.rend(); ++it)
            keyboard.release(*it);
        // A marker key typed afterwards tells when everything before it has been seen.
        keyboard.press(kMarkerKey);
        keyboard.release(kMarkerKey);
        EXPECT_TRUE(waitUntil([&] { return keyDowns.size() > seen && keyDowns.back() == kMarkerCode; }));
    }

    std::shared_ptr<XInput2KeyMonitor> keys;
    std::shared_ptr<HotkeyMonitor> hotkey;
    FakeKeyboard keyboard;
    int keymapChanges = 0;
    int downs = 0;
    int others = 0;
    std::vector<std::uint16_t> keyDowns;
};

TEST_F(KeymapTest, HotkeysEscapeAndChordsFollowTheLoadedKeymap)
{
    const std::vector<Layout> layouts{
        {"us", {"-layout", "us"}, true, "", true, false},
        {"ru,us with Alt+Shift switching",
         {"-layout", "ru,us", "-option", "grp:alt_shift_toggle"},
         true,
         "",
         true,
         false},
        {"de (AltGr)", {"-layout", "de"}, false, "AltGr", true, false},
        {"us with caps:escape", {"-layout", "us", "-option", "caps:escape"}, true, "", true, true},
        {"us with caps:swapescape", {"-layout", "us", "-option", "caps:swapescape"}, true, "", false, true},
        {"us with right Alt switching layouts",
         {"-layout", "us,ru", "-option", "grp:toggle"},
         false,
         "переключает язык",
         true,
         false},
    };
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.name);
        ASSERT_TRUE(load(layout.setxkbmap));

        const std::string reason = keys->hotkeyUnavailableReason(61);
        EXPECT_EQ(reason.empty(), layout.rightAltUsable) << reason;
        if (!layout.rightAltUsable) {
            EXPECT_NE(reason.find(layout.rightAltReason), std::string::npos) << reason;
        }
        EXPECT_EQ(keys->hotkeyUnavailableReason(62), ""); // right Ctrl keeps its role everywhere
        EXPECT_NE(keys->hotkeyUnavailableReason(63), ""); // no Fn key on this keyboard

        // Escape is the key the keymap makes Escape.
        keyDowns.clear();
        chord({kEscKey});
        chord({kCapsKey});
        const auto escapes = std::count(keyDowns.begin(), keyDowns.end(), kEscape);
        EXPECT_EQ(escapes, int(layout.escKeyIsEscape) + int(layout.capsKeyIsEscape));

        // AltGr+letter, Shift+right Alt and left Alt+Shift are never a hotkey press; right Alt
        // alone is one exactly where it can serve.
        downs = 0;
        chord({kRightAlt, kQ});
        chord({kLeftShift, kRightAlt});
        chord({kLeftAlt, kLeftShift});
        EXPECT_EQ(downs, layout.rightAltUsable ? 1 : 0); // only the first: a letter after the press
        chord({kRightAlt});
        EXPECT_EQ(downs, layout.rightAltUsable ? 2 : 0);
        chord({kRightCtrl}); // not the hotkey: nothing
        EXPECT_EQ(downs, layout.rightAltUsable ? 2 : 0);
    }
}

} // namespace
