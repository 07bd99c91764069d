/*
 * Sets up a virtual keyboard through uinput and writes key chords to it as kernel input events. A
 * core key event is turned into a list of events by eventsFor, which post then writes in one go.
 * The press leaves behind which key and modifiers went down and the release uses this, so calls
 * must come as press, then release, one chord at a time.
 */
#include "platform/linux/evdev/UinputKeySynth.h"

#include "platform/linux/x11/KeyCodeTable.h"

#include <linux/uinput.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace velmora::linux_backend {

namespace {

constexpr std::uint16_t kVirtualKeyV = 9;

input_event make(std::uint16_t type, std::uint16_t code, std::int32_t value)
{
    input_event event{};
    event.type = type;
    event.code = code;
    event.value = value;
    return event;
}

} // namespace

std::shared_ptr<UinputKeySynth> UinputKeySynth::create(Layout layout, const std::string& path)
{
    const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    // Every key a chord may need: the modifiers and the ordinary keys of a keyboard, so that the
    // compositor treats the device as a full keyboard.
    bool ok = ioctl(fd, UI_SET_EVBIT, EV_KEY) == 0 && ioctl(fd, UI_SET_EVBIT, EV_SYN) == 0;
    // Key bits must be declared before the device is created. The first failure ends the loop and,
    // through ok, skips the setup and creation too.
    for (int code = KEY_ESC; ok && code <= KEY_MICMUTE; ++code)
        ok = ioctl(fd, UI_SET_KEYBIT, code) == 0;
    uinput_setup setup{};
    setup.id.bustype = BUS_VIRTUAL;
    setup.id.vendor = 0x1;
    setup.id.product = 0x1;
    // At most one byte less than the field is copied, and setup starts zeroed, so the name stays
    // terminated.
    std::strncpy(setup.name, kDeviceName, UINPUT_MAX_NAME_SIZE - 1);
    ok = ok && ioctl(fd, UI_DEV_SETUP, &setup) == 0 && ioctl(fd, UI_DEV_CREATE) == 0;
    if (!ok) {
        close(fd);
        return nullptr;
    }
    return std::make_shared<UinputKeySynth>(fd, layout, true);
}

UinputKeySynth::UinputKeySynth(int fd, Layout layout, bool ownsDevice)
    : fd_(fd), layout_(layout), ownsDevice_(ownsDevice)
{
}

UinputKeySynth::~UinputKeySynth()
{
    if (fd_ < 0)
        return;
    // The device is destroyed while the descriptor is still open, as the request goes through it.
    // A descriptor that was only handed over, such as a pipe, is just closed.
    if (ownsDevice_)
        ioctl(fd_, UI_DEV_DESTROY);
    close(fd_);
}

std::optional<std::uint16_t> UinputKeySynth::keyFor(std::uint16_t keyCode) const
{
    // V takes its place from the session's layout; other keys go by the fixed table. X keycodes
    // are evdev codes plus 8, so X 38 gives evdev 30, and anything below 8 has no evdev code.
    if (keyCode == kVirtualKeyV)
        return layout_.vCode;
    if (auto x = KeyCodeTable::xKeycodeForKeyCode(keyCode); x && *x >= 8)
        return static_cast<std::uint16_t>(*x - 8);
    return std::nullopt;
}

// Control with V at code 47 gives, on press: left Control down, report, 47 down, report. The
// release gives: 47 up, report, left Control up, report. A key without a code gives an empty list
// and leaves the remembered state alone.
std::vector<input_event> UinputKeySynth::eventsFor(const platform::SyntheticKeyEvent& event)
{
    std::vector<input_event> events;
    if (event.keyDown) {
        const auto key = keyFor(event.keyCode);
        if (!key)
            return events;
        pressedModifiers_.clear();
        // Control, Shift and Alt are the flags turned into keys, always as the left-hand key;
        // others are ignored.
        if (event.flags & platform::modifier::control)
            pressedModifiers_.push_back(KEY_LEFTCTRL);
        if (event.flags & platform::modifier::shift)
            pressedModifiers_.push_back(KEY_LEFTSHIFT);
        if (event.flags & platform::modifier::alt)
            pressedModifiers_.push_back(KEY_LEFTALT);
        for (std::uint16_t modifier : pressedModifiers_)
            events.push_back(make(EV_KEY, modifier, 1));
        // The modifiers are reported first, so the compositor has them when the key comes.
        events.push_back(make(EV_SYN, SYN_REPORT, 0));
        events.push_back(make(EV_KEY, *key, 1));
        events.push_back(make(EV_SYN, SYN_REPORT, 0));
        pressedKey_ = key;
    } else {
        // The remembered key wins over the event's own, so what went down is what comes up. A
        // release without a press falls back to the lookup and lifts no modifiers.
        const auto key = pressedKey_ ? pressedKey_ : keyFor(event.keyCode);
        if (!key)
            return events;
        events.push_back(make(EV_KEY, *key, 0));
        events.push_back(make(EV_SYN, SYN_REPORT, 0));
        for (auto it = pressedModifiers_.rbegin(); it != pressedModifiers_.rend(); ++it)
            events.push_back(make(EV_KEY, *it, 0));
        events.push_back(make(EV_SYN, SYN_REPORT, 0));
        pressedModifiers_.clear();
        pressedKey_.reset();
    }
    return events;
}

std::vector<input_event> UinputKeySynth::maskEvents() const
{
    if (!layout_.spareCode)
        return {};
    return {make(EV_KEY, *layout_.spareCode, 1), make(EV_SYN, SYN_REPORT, 0),
            make(EV_KEY, *layout_.spareCode, 0), make(EV_SYN, SYN_REPORT, 0)};
}

// Without a spare key the list is empty, and write answers false for that.
bool UinputKeySynth::maskHeldModifier()
{
    return write(maskEvents());
}

bool UinputKeySynth::post(const platform::SyntheticKeyEvent& event)
{
    return write(eventsFor(event));
}

// A short write goes on from where it stopped and an interrupted one is repeated. Any other
// failure gives false, though earlier events of the list may already have reached the device.
bool UinputKeySynth::write(const std::vector<input_event>& events)
{
    if (events.empty() || fd_ < 0)
        return false;
    const auto* bytes = reinterpret_cast<const char*>(events.data());
    const std::size_t size = events.size() * sizeof(input_event);
    std::size_t written = 0;
    while (written < size) {
        const ssize_t done = ::write(fd_, bytes + written, size - written);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        written += static_cast<std::size_t>(done);
    }
    return true;
}

} // namespace velmora::linux_backend
