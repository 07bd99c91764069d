// The key monitor on input devices, fed the records a keyboard device delivers through a pipe
// standing in for /dev/input/event*, with the core's hotkey monitor on top; and the real
// devices and /dev/uinput where this machine has them.

#include "desktop/HotkeyMonitor.h"
#include "platform/linux/evdev/EvdevKeyMonitor.h"
#include "platform/linux/evdev/UinputKeySynth.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

using velmora::HotkeyKind;
using velmora::HotkeyMonitor;
using velmora::linux_backend::EvdevKeyMonitor;
using velmora::linux_backend::UinputKeySynth;

namespace {

// Feeds hand-built key records into an EvdevKeyMonitor and checks what comes out, first through a
// pipe and then from real devices. In the fixture a record goes from write() through the pipe into
// the monitor, on to the HotkeyMonitor above it, and ends as a string in trace, which the tests
// compare. Delivery runs on the Qt event loop, so a test has to pump events between writing and
// checking. The tests on /dev/input and /dev/uinput skip themselves where those paths do not
// exist.
input_event key(std::uint16_t code, std::int32_t value)
{
    input_event event{};
    event.type = EV_KEY;
    event.code = code;
    event.value = value;
    return event;
}

input_event sync()
{
    input_event event{};
    event.type = EV_SYN;
    event.code = SYN_REPORT;
    return event;
}

class InputDevices : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Static because QCoreApplication keeps referring to argc and argv for as long as it
        // exists, and this one outlives the function.
        static int argc = 1;
        static char name[] = "InputDevicesTest";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
    }

    void SetUp() override
    {
        ASSERT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
        // The path does not exist, so the pipe added next is the one keyboard here, whatever is
        // plugged into the machine.
        devices = std::make_shared<EvdevKeyMonitor>("/nonexistent");
        devices->addSource(fds[0], "pipe keyboard");
        hotkey = std::make_shared<HotkeyMonitor>(devices, HotkeyKind::rightAlt);
        hotkey->onDown = [this] { trace.push_back("down"); };
        hotkey->onUp = [this] { trace.push_back("up"); };
        hotkey->onOtherKey = [this](std::uint16_t code) { trace.push_back("key " + std::to_string(code)); };
        hotkey->start();
    }
    void TearDown() override
    {
        if (fds[1] >= 0)
            close(fds[1]);
    }

    // Sends the records as raw bytes, chunk bytes at a time, where 0 means in one piece. A failed
    // assertion leaves this helper but not the test that called it.
    void write(const std::vector<input_event>& events, std::size_t chunk = 0)
    {
        const auto* bytes = reinterpret_cast<const char*>(events.data());
        const std::size_t size = events.size() * sizeof(input_event);
        if (chunk == 0)
            chunk = size;
        for (std::size_t done = 0; done < size; done += chunk) {
            // The last piece may be shorter: 17 records of 24 bytes (the size on 64-bit Linux)
            // make 408 bytes, so chunk 7 gives 58 full pieces and one of 2.
            ASSERT_EQ(::write(fds[1], bytes + done, std::min(chunk, size - done)),
                      ssize_t(std::min(chunk, size - done)));
            // Lets the monitor read this piece before the next one is written; otherwise the
            // pieces could join up in the pipe and no record would arrive split.
            QCoreApplication::processEvents();
        }
    }
    // Pumps events until trace has count entries or two seconds have passed. A timeout is not
    // reported here; the caller's comparison of trace shows it.
    void settle(std::size_t count)
    {
        QElapsedTimer timer;
        timer.start();
        while (trace.size() < count && timer.elapsed() < 2000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }

    int fds[2] = {-1, -1};
    std::shared_ptr<EvdevKeyMonitor> devices;
    std::shared_ptr<HotkeyMonitor> hotkey;
    std::vector<std::string> trace;
};

// A hold with typing in between, as the kernel reports it (press, repeats, release, sync
// records), whole and cut into pieces that split records: the hotkey monitor sees one hold.
TEST_F(InputDevices, HoldTypeAndEscapeReachTheHotkeyMonitor)
{
    const std::vector<input_event> events = {key(KEY_RIGHTALT, 1),
                                             sync(),
                                             key(KEY_RIGHTALT, 2),
                                             sync(),
                                             key(KEY_H, 1),
                                             sync(),
                                             key(KEY_H, 2),
                                             sync(),
                                             key(KEY_H, 0),
                                             sync(),
                                             key(KEY_RIGHTALT, 0),
                                             sync(),
                                             key(KEY_LEFTALT, 1),
                                             key(KEY_LEFTALT, 0),
                                             key(KEY_ESC, 1),
                                             key(KEY_ESC, 0),
                                             sync()};
    // Right Alt's repeat adds no second "down". H gives one entry for the press and one for the
    // repeat, none for its release, and Left Alt gives none at all.
    const std::vector<std::string> expected = {"down", "key 4", "key 4", "up", "key 53"};
    // Whole, then 7 bytes, which is less than a record, then one record plus 3 bytes of the next,
    // so the cut moves along from piece to piece.
    for (std::size_t chunk : {std::size_t(0), std::size_t(7), sizeof(input_event) + 3}) {
        SCOPED_TRACE(chunk);
        trace.clear();
        write(events, chunk);
        settle(expected.size());
        EXPECT_EQ(trace, expected);
    }
}

// The keyboard is unplugged while the hotkey is held: the device goes, nothing stays held.
TEST_F(InputDevices, UnpluggedKeyboardLetsGo)
{
    write({key(KEY_RIGHTALT, 1), sync()});
    settle(1);
    EXPECT_EQ(devices->keyboardCount(), 1u);
    // This is the pipe's one write end, so closing it gives the reader an end of file, which plays
    // the part of the unplugging.
    close(fds[1]);
    // Keeps TearDown from closing the same descriptor number twice.
    fds[1] = -1;
    QElapsedTimer timer;
    timer.start();
    while (devices->keyboardCount() > 0 && timer.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    EXPECT_EQ(devices->keyboardCount(), 0u);
    // No "up" is expected: losing the device while the hotkey is down does not call onUp.
    EXPECT_EQ(trace, std::vector<std::string>{"down"});
}

TEST(RealInputDevices, KeyboardsAreFoundOrTheReasonIsKnown)
{
    if (!std::filesystem::exists("/dev/input")) {
        GTEST_SKIP() << "this machine has no /dev/input (a container or CI runner): the device monitor "
                        "is checked through a pipe only";
    }
    EvdevKeyMonitor devices;
    const auto access = devices.start();
    std::printf("input devices: %s, %zu keyboard(s) readable\n",
                access == EvdevKeyMonitor::Access::granted  ? "granted"
                : access == EvdevKeyMonitor::Access::denied ? "denied (not in the input group)"
                                                            : "no devices",
                devices.keyboardCount());
    EXPECT_EQ(access == EvdevKeyMonitor::Access::granted, devices.keyboardCount() > 0);
}

// Our own uinput keyboard, read back by the device monitor as the compositor would read it.
TEST(RealUinput, ChordArrivesThroughTheKernel)
{
    if (!std::filesystem::exists("/dev/uinput")) {
        GTEST_SKIP() << "this machine has no /dev/uinput (a container or CI runner): the uinput writer "
                        "is checked at its boundary (records into a pipe) only";
    }
    auto synth = UinputKeySynth::create({KEY_V, std::nullopt});
    if (!synth)
        GTEST_SKIP() << "/dev/uinput exists but cannot be opened for writing here";
    static int argc = 1;
    static char name[] = "InputDevicesTest";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
    // The kernel needs a moment to publish the new device node.
    QElapsedTimer timer;
    timer.start();
    std::shared_ptr<EvdevKeyMonitor> devices;
    std::vector<std::uint16_t> seen;
    while (timer.elapsed() < 3000) {
        // Each pass starts a new monitor until one counts a keyboard; after three seconds the test
        // goes on with the last one.
        devices = std::make_shared<EvdevKeyMonitor>();
        devices->start();
        if (devices->keyboardCount() > 0)
            break;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    }
    // Registered before the chord is posted, and for key-down events alone, so the Control key and
    // the release of V leave nothing in seen.
    devices->addGlobalMonitor(
        velmora::platform::kKeyDownMask,
        [&seen](const velmora::platform::KeyEvent& event) { seen.push_back(event.keyCode); });
    namespace key = velmora::platform::key;
    namespace modifier = velmora::platform::modifier;
    ASSERT_TRUE(synth->post({key::v, true, modifier::control}));
    ASSERT_TRUE(synth->post({key::v, false, modifier::control}));
    timer.restart();
    while (seen.empty() && timer.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    EXPECT_EQ(seen, std::vector<std::uint16_t>{9});
}

} // namespace
