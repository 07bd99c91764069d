// Keys pressed through XTest by another client, as the user would, while a GTK field of another
// process has the focus, must reach the key monitor as the core's codes and flags.
#include "desktop/HotkeyMonitor.h"
#include "platform/linux/x11/XInput2KeyMonitor.h"
#include "support/DesktopTestKit.h"
#include "support/GtkField.h"

#include <gtest/gtest.h>

#include <vector>

using namespace velmora;
using namespace velmora::desktoptest;
using velmora::linux_backend::XInput2KeyMonitor;
using Type = platform::KeyEvent::Type;

namespace {

class KeyMonitorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        monitor = std::make_shared<XInput2KeyMonitor>(nullptr);
        ASSERT_TRUE(monitor->available());
        monitor->addGlobalMonitor(platform::kFlagsChangedMask | platform::kKeyDownMask,
                                  [this](const platform::KeyEvent& event) { events.push_back(event); });
        field = std::make_unique<GtkField>();
        ASSERT_TRUE(field->waitReady());
    }

    bool waitForEvents(std::size_t count)
    {
        return waitUntil([&] { return events.size() >= count; });
    }

    std::shared_ptr<XInput2KeyMonitor> monitor;
    std::vector<platform::KeyEvent> events;
    std::unique_ptr<GtkField> field;
    FakeKeyboard keyboard;
};

TEST_F(KeyMonitorTest, ModifiersBecomeFlagChangesWithTheirOwnCodesAndBits)
{
    struct Case {
        unsigned xKeycode;
        const char* name;
        std::uint16_t code;
        std::uint64_t downFlags;
    };
    // Right keys carry their device bit; left twins only the device-independent mask.
    const Case cases[] = {
        {108, "right Alt", 61, 0x40 | 0x80000},    {64, "left Alt", 58, 0x80000},
        {134, "right Super", 54, 0x10 | 0x100000}, {133, "left Super", 55, 0x100000},
        {105, "right Ctrl", 62, 0x2000 | 0x40000}, {37, "left Ctrl", 59, 0x40000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        keyboard.press(c.xKeycode);
        ASSERT_TRUE(waitForEvents(1));
        keyboard.release(c.xKeycode);
        ASSERT_TRUE(waitForEvents(2));
        EXPECT_EQ(events[0].type, Type::flagsChanged);
        EXPECT_EQ(events[0].keyCode, c.code);
        EXPECT_EQ(events[0].modifierFlags, c.downFlags);
        EXPECT_EQ(events[1].type, Type::flagsChanged);
        EXPECT_EQ(events[1].keyCode, c.code);
        EXPECT_EQ(events[1].modifierFlags, 0u);
    }
    // The keys went on to the focused field: nothing was grabbed.
    EXPECT_EQ(field->text(), QString(""));
}

TEST_F(KeyMonitorTest, OrdinaryKeysAreKeyDownsByPositionAndReachTheField)
{
    keyboard.press(38); // a
    keyboard.release(38);
    keyboard.press(9); // Escape
    keyboard.release(9);
    ASSERT_TRUE(waitForEvents(2));
    EXPECT_EQ(events[0].type, Type::keyDown);
    EXPECT_EQ(events[0].keyCode, 0);
    EXPECT_EQ(events[1].type, Type::keyDown);
    EXPECT_EQ(events[1].keyCode, 53);
    EXPECT_TRUE(waitUntil([&] { return field->text() == QString("a"); }));
}

TEST_F(KeyMonitorTest, HotkeyMonitorSeesRightAltHeldWhileLeftAltIsIgnored)
{
    auto hotkey = std::make_shared<HotkeyMonitor>(monitor, HotkeyKind::rightAlt);
    std::vector<std::string> calls;
    hotkey->onDown = [&] { calls.push_back("down"); };
    hotkey->onUp = [&] { calls.push_back("up"); };
    hotkey->onOtherKey = [&](std::uint16_t code) { calls.push_back("key " + std::to_string(code)); };
    hotkey->start();

    keyboard.press(64); // left Alt alone fires nothing
    keyboard.release(64);
    keyboard.press(108);
    ASSERT_TRUE(waitUntil([&] { return calls.size() >= 1; }));
    keyboard.press(38);
    keyboard.release(38);
    keyboard.release(108);
    ASSERT_TRUE(waitUntil([&] { return calls.size() >= 3; }));
    EXPECT_EQ(calls, (std::vector<std::string>{"down", "key 0", "up"}));
}

TEST_F(KeyMonitorTest, APressReadTogetherWithAReplyIsReportedAtOnce)
{
    // The press reaches our socket first; the menu then asks whether the hotkey is usable, and
    // the keymap that question loads makes Xlib read the press along with the reply. Nothing
    // is left on the socket to wake the loop, yet the press must not wait for the next key.
    keyboard.press(108);
    EXPECT_EQ(monitor->hotkeyUnavailableReason(61), "");
    const bool seen = waitForEvents(1);
    keyboard.release(108);
    ASSERT_TRUE(seen);
    EXPECT_EQ(events[0].type, Type::flagsChanged);
    EXPECT_EQ(events[0].keyCode, 61);
}

TEST_F(KeyMonitorTest, HeldLetterRepeatsItsKeyDown)
{
    keyboard.press(40); // d, held until the server repeats it
    const bool repeated = waitUntil([&] { return events.size() >= 3; }, 4000);
    keyboard.release(40);
    ASSERT_TRUE(repeated);
    for (const auto& event : events) {
        EXPECT_EQ(event.type, Type::keyDown);
        EXPECT_EQ(event.keyCode, 2);
    }
}

} // namespace
