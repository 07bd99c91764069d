// The Linux input-event boundary without a device: key records as the kernel writes them,
// turned into the core's key events; and the paste chord as records for /dev/uinput.

#include "platform/linux/evdev/EvdevKeyTranslator.h"
#include "platform/linux/evdev/UinputKeySynth.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <vector>

using velmora::linux_backend::EvdevKeyTranslator;
using velmora::linux_backend::UinputKeySynth;
using velmora::platform::KeyEvent;

namespace {

// Checks both directions of the key boundary with tables of cases. Inbound, hand-built input_event
// records go through translate() into an EvdevKeyTranslator, and the events it returns are
// compared with the expected ones. Outbound, a UinputKeySynth writes into a pipe and readKeys()
// turns the bytes back into pairs of code and value. Each case gets its own translator, or its own
// pipe and synth, so no held key carries over to the next.
input_event key(std::uint16_t code, std::int32_t value, std::uint16_t type = EV_KEY)
{
    input_event event{};
    event.type = type;
    event.code = code;
    event.value = value;
    return event;
}

struct Expected {
    KeyEvent::Type type;
    std::uint16_t keyCode;
    std::uint64_t flags;
};

std::vector<Expected> translate(const std::vector<input_event>& events)
{
    EvdevKeyTranslator translator;
    std::vector<Expected> out;
    // Records that give no event are left out, so the expected lists hold just what is emitted.
    // The optional tells "no event" apart from key code 0, which is a real key here (KEY_A).
    for (const auto& event : events)
        if (auto translated = translator.translate(event))
            out.push_back({translated->type, translated->keyCode, translated->modifierFlags});
    return out;
}

bool operator==(const Expected& a, const Expected& b)
{
    return a.type == b.type && a.keyCode == b.keyCode && a.flags == b.flags;
}

void PrintTo(const Expected& e, std::ostream* os)
{
    *os << (e.type == KeyEvent::Type::flagsChanged ? "flags(" : "down(") << e.keyCode << ", 0x" << std::hex
        << e.flags << ")";
}

constexpr auto kFlags = KeyEvent::Type::flagsChanged;
constexpr auto kDown = KeyEvent::Type::keyDown;
// 0x80040: the mask shared by both Alt keys plus the bit of the right-hand one. Left Alt alone
// gives 0x80000 in the cases below.
constexpr std::uint64_t kRightOption = 0x80000 | 0x40;

TEST(EvdevKeyTranslator, TurnsKernelRecordsIntoCoreEvents)
{
    struct Case {
        const char* name;
        std::vector<input_event> events;
        std::vector<Expected> expected;
    };
    // The flags are the whole modifier state after the record, not the change. With both Alts down
    // they are 0x80040; releasing the left one leaves 0x80040, since the right still holds the
    // shared 0x80000, and releasing the right gives 0. In OtherHotkeys they grow from 0x100010 to
    // 0x142010 to 0x942010. After SYN_DROPPED the Left Ctrl press carries 0x40000 without the Alt
    // bits, and no release is reported for Right Alt. BTN_LEFT is an EV_KEY record too, so its
    // type alone does not rule it out.
    const Case cases[] = {
        {"RightAltIsTheRightOptionKey",
         {key(KEY_RIGHTALT, 1), key(KEY_RIGHTALT, 2), key(KEY_RIGHTALT, 0)},
         {{kFlags, 61, kRightOption}, {kFlags, 61, 0}}},
        {"LettersByPositionWithKernelRepeatsAndNoRelease",
         {key(KEY_A, 1), key(KEY_A, 2), key(KEY_A, 2), key(KEY_A, 0), key(KEY_ESC, 1)},
         {{kDown, 0, 0}, {kDown, 0, 0}, {kDown, 0, 0}, {kDown, 53, 0}}},
        {"ReleasingOneTwinKeepsTheSharedMask",
         {key(KEY_LEFTALT, 1), key(KEY_RIGHTALT, 1), key(KEY_LEFTALT, 0), key(KEY_RIGHTALT, 0)},
         {{kFlags, 58, 0x80000}, {kFlags, 61, kRightOption}, {kFlags, 58, kRightOption}, {kFlags, 61, 0}}},
        {"OtherHotkeys",
         {key(KEY_RIGHTMETA, 1), key(KEY_RIGHTCTRL, 1), key(KEY_FN, 1)},
         {{kFlags, 54, 0x100010},
          {kFlags, 62, 0x100010 | 0x42000},
          {kFlags, 63, 0x100010 | 0x42000 | 0x800000}}},
        {"LostEventsForgetHeldKeys",
         {key(KEY_RIGHTALT, 1), key(SYN_DROPPED, 0, EV_SYN), key(KEY_LEFTCTRL, 1)},
         {{kFlags, 61, kRightOption}, {kFlags, 59, 0x40000}}},
        {"MouseButtonsAndOtherTypesAreNotKeys",
         {key(BTN_LEFT, 1), key(REL_X, 5, EV_REL), key(MSC_SCAN, 30, EV_MSC), key(KEY_V, 1)},
         {{kDown, 9, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(translate(c.events), c.expected);
    }
}

// Drains the pipe until a read returns something other than a whole record: -1 once the
// non-blocking pipe is empty, or 0 if the write end is closed as well. Sync records get the code
// 0xffff, the value of kSyn, so the lists show where each report ends.
std::vector<std::pair<std::uint16_t, std::int32_t>> readKeys(int fd)
{
    std::vector<std::pair<std::uint16_t, std::int32_t>> keys;
    input_event event;
    while (read(fd, &event, sizeof(event)) == sizeof(event))
        keys.emplace_back(event.type == EV_SYN ? 0xffff : event.code, event.value);
    return keys;
}

constexpr std::uint16_t kSyn = 0xffff;

// What goes to /dev/uinput, read back from a pipe standing in for it.
TEST(UinputKeySynth, WritesTheChordAsKeyRecords)
{
    struct Case {
        const char* name;
        std::uint16_t vCode;
        std::uint16_t keyCode;
        std::uint64_t flags;
        std::vector<std::pair<std::uint16_t, std::int32_t>> expected;
    };
    // Modifiers go down before the key and come up after it in reverse order, and a sync closes
    // each step, so Ctrl and Shift share one sync at either end. vCode says where V sits in the
    // layout: the same key code comes out as KEY_DOT in the Dvorak case, while Insert does not
    // depend on it.
    const Case cases[] = {
        {"CtrlV",
         KEY_V,
         velmora::platform::key::v,
         velmora::platform::modifier::control,
         {{KEY_LEFTCTRL, 1},
          {kSyn, 0},
          {KEY_V, 1},
          {kSyn, 0},
          {KEY_V, 0},
          {kSyn, 0},
          {KEY_LEFTCTRL, 0},
          {kSyn, 0}}},
        {"DvorakVIsOnTheDotKey",
         KEY_DOT,
         velmora::platform::key::v,
         velmora::platform::modifier::control,
         {{KEY_LEFTCTRL, 1},
          {kSyn, 0},
          {KEY_DOT, 1},
          {kSyn, 0},
          {KEY_DOT, 0},
          {kSyn, 0},
          {KEY_LEFTCTRL, 0},
          {kSyn, 0}}},
        {"TerminalCtrlShiftV",
         KEY_V,
         velmora::platform::key::v,
         velmora::platform::modifier::control | velmora::platform::modifier::shift,
         {{KEY_LEFTCTRL, 1},
          {KEY_LEFTSHIFT, 1},
          {kSyn, 0},
          {KEY_V, 1},
          {kSyn, 0},
          {KEY_V, 0},
          {kSyn, 0},
          {KEY_LEFTSHIFT, 0},
          {KEY_LEFTCTRL, 0},
          {kSyn, 0}}},
        {"ShiftInsert",
         KEY_V,
         velmora::platform::key::insert,
         velmora::platform::modifier::shift,
         {{KEY_LEFTSHIFT, 1},
          {kSyn, 0},
          {KEY_INSERT, 1},
          {kSyn, 0},
          {KEY_INSERT, 0},
          {kSyn, 0},
          {KEY_LEFTSHIFT, 0},
          {kSyn, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int fds[2];
        ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
        {
            // The block destroys the synth before the pipe is read, so the comparison also covers
            // anything written during destruction.
            UinputKeySynth synth(fds[1], {c.vCode, std::nullopt}, false);
            EXPECT_TRUE(synth.post({c.keyCode, true, c.flags}));
            EXPECT_TRUE(synth.post({c.keyCode, false, c.flags}));
        }
        EXPECT_EQ(readKeys(fds[0]), c.expected);
        close(fds[0]);
    }
}

TEST(UinputKeySynth, RefusesKeysItCannotPlace)
{
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
    {
        UinputKeySynth synth(fds[1], {KEY_V, std::nullopt}, false);
        EXPECT_FALSE(synth.post({0x7f, true, 0})); // no key at that position
    }
    // A refused key must put nothing in the pipe; even a lone sync record would show up here.
    EXPECT_TRUE(readKeys(fds[0]).empty());
    close(fds[0]);
}

// The held hotkey is masked with one tap of a key that gives no symbol in the session's layout;
// a layout without such a key gets nothing rather than a key that types or means something.
TEST(UinputKeySynth, MasksTheHeldModifierWithTheSpareKeyOnly)
{
    for (const std::optional<std::uint16_t> spare :
         {std::optional<std::uint16_t>(KEY_F24), std::optional<std::uint16_t>()}) {
        SCOPED_TRACE(spare ? "spare key" : "no spare key");
        int fds[2];
        ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
        {
            UinputKeySynth synth(fds[1], {KEY_V, spare}, false);
            EXPECT_EQ(synth.maskHeldModifier(), spare.has_value());
        }
        const std::vector<std::pair<std::uint16_t, std::int32_t>> tap{
            {KEY_F24, 1}, {kSyn, 0}, {KEY_F24, 0}, {kSyn, 0}};
        // Without a spare key the expected list is empty, matching the false that
        // maskHeldModifier() returns.
        EXPECT_EQ(readKeys(fds[0]), spare ? tap : decltype(tap){});
        close(fds[0]);
    }
}

} // namespace
