/*
 * Turns raw XInput2 key events into Velmora key events and hands them to the global monitors. The
 * connection opens on first use; from then on a socket notifier runs readEvents, which passes each
 * raw key by the ledger, translates it, starts or stops the software repeat and dispatches the
 * result. Translation and repeat share the held-modifier state, so a repeated key carries the
 * flags of its own tick. A request that waits for a reply can pull key events into Xlib's queue
 * unnoticed by the notifier, which is why hotkeyUnavailableReason and repeatTick schedule another
 * read.
 */
#include "platform/linux/x11/XInput2KeyMonitor.h"

#include "platform/linux/x11/HotkeyKeymap.h"
#include "platform/linux/x11/KeyCodeTable.h"

#include <QSocketNotifier>
#include <QTimer>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

#include <cstdio>

namespace velmora::linux_backend {

XInput2KeyMonitor::XInput2KeyMonitor(std::shared_ptr<SyntheticKeyLedger> ledger, QObject* parent)
    : QObject(parent), ledger_(std::move(ledger))
{
}

XInput2KeyMonitor::~XInput2KeyMonitor() = default;

bool XInput2KeyMonitor::available()
{
    // Success and failure are both remembered, so a failed open is not tried again by later calls.
    if (state_ == 0)
        state_ = open() ? 1 : -1;
    return state_ == 1;
}

bool XInput2KeyMonitor::open()
{
    // A connection of our own: selecting raw events on Qt's would hand them to Qt's dispatcher.
    connection_ = X11Connection::openPrivate();
    Display* display = connection_.display();
    if (!display) {
        std::fprintf(stderr, "Velmora: нет X-дисплея, горячая клавиша не будет работать\n");
        return false;
    }
    int event = 0, error = 0;
    // Goes in as the version we ask for and comes back as the one the server offers: a 2.0 server
    // returns minor 0 and is turned down.
    int major = 2, minor = 1;
    // Before 2.1 raw events reach only a grabbing client, and we never grab.
    if (!XQueryExtension(display, "XInputExtension", &xiOpcode_, &event, &error) ||
        XIQueryVersion(display, &major, &minor) != Success || major < 2 || (major == 2 && minor < 1)) {
        std::fprintf(stderr, "Velmora: X-сервер без XInput 2.1, горячая клавиша не будет работать\n");
        connection_ = X11Connection();
        return false;
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    // Listening to the master devices gives one raw event per key stroke; adding the physical
    // devices behind them would report it again.
    XIEventMask mask{XIAllMasterDevices, sizeof(bits), bits};
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
    // Layout changes (setxkbmap, the desktop's own switcher) may give the hotkey another role.
    int xkbOpcode = 0, xkbError = 0, xkbMajor = XkbMajorVersion, xkbMinor = XkbMinorVersion;
    if (XkbQueryExtension(display, &xkbOpcode, &xkbEventBase_, &xkbError, &xkbMajor, &xkbMinor)) {
        const unsigned long which = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
        // The first mask names the bits to change and the second their new values, so passing the
        // same one twice switches both on.
        XkbSelectEvents(display, XkbUseCoreKbd, which, which);
    } else {
        // Makes readEvents skip its XKB branch; MappingNotify still reports keymap changes.
        xkbEventBase_ = -1;
    }
    // The selections are one-way requests that may still sit in Xlib's buffer, and the notifier
    // only waits for input without sending them.
    XFlush(display);
    notifier_ = new QSocketNotifier(ConnectionNumber(display), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &XInput2KeyMonitor::readEvents);
    return true;
}

std::optional<platform::MonitorToken>
XInput2KeyMonitor::addGlobalMonitor(std::uint64_t mask,
                                    std::function<void(const platform::KeyEvent&)> handler)
{
    if (!available())
        return std::nullopt;
    const auto token = nextToken_++;
    globals_[token] = Monitor{mask, std::move(handler)};
    return token;
}

std::optional<platform::MonitorToken> XInput2KeyMonitor::addLocalMonitor(
    std::uint64_t, std::function<std::optional<platform::KeyEvent>(const platform::KeyEvent&)>)
{
    // Raw events of our own windows already reach the global monitors; reporting them here too
    // would deliver every key twice.
    if (!available())
        return std::nullopt;
    const auto token = nextToken_++;
    locals_.insert(token);
    return token;
}

void XInput2KeyMonitor::removeMonitor(platform::MonitorToken token)
{
    // Both kinds of monitor draw tokens from one counter, so a token is in at most one container
    // and the other erase does nothing.
    globals_.erase(token);
    locals_.erase(token);
}

std::string XInput2KeyMonitor::hotkeyUnavailableReason(std::uint16_t keyCode)
{
    if (!available())
        return {};
    std::string reason = HotkeyKeymap::unavailableReason(connection_.display(), keyCode);
    readQueuedEventsSoon(); // the first question loads the keymap from the server
    return reason;
}

void XInput2KeyMonitor::setKeymapChangeHandler(std::function<void()> handler)
{
    keymapChangeHandler_ = std::move(handler);
    available(); // the notifications come on our connection
}

void XInput2KeyMonitor::keymapChanged()
{
    // One setxkbmap brings several notifications: tell the owner once, after the burst.
    if (keymapChangePending_)
        return;
    keymapChangePending_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the handler runs, so a change arriving during it schedules another call.
        keymapChangePending_ = false;
        // The copy keeps the running function alive if it sets a new handler.
        if (auto handler = keymapChangeHandler_)
            handler();
    });
}

std::uint16_t XInput2KeyMonitor::keyCodeFor(unsigned xKeycode, unsigned long keysym)
{
    if (keysym == XK_Escape)
        return platform::key::escape;
    // If keycode 9 carries some other ordinary keysym, the table still says Escape, and the key
    // gets 0x100 + 9 = 265 instead.
    const std::uint16_t code = KeyCodeTable::keyCodeForX(xKeycode);
    // The key at Escape's place remapped to something else is not Escape.
    return code == platform::key::escape ? std::uint16_t(KeyCodeTable::kUnmappedBase + xKeycode) : code;
}

// Flags are rebuilt from the keys held, not cleared bit by bit: with both Alts down, releasing the
// right one drops rightAlt but the left one still supplies alt.
std::uint64_t XInput2KeyMonitor::currentFlags() const
{
    std::uint64_t flags = capsLock_ ? platform::modifier::capsLock : 0;
    for (const auto& [code, bits] : heldModifiers_)
        flags |= bits;
    return flags;
}

std::optional<platform::KeyEvent> XInput2KeyMonitor::translate(unsigned xKeycode, unsigned long keysym,
                                                               bool press)
{
    if (const auto modifier = KeyCodeTable::modifierForKeysym(keysym)) {
        if (modifier->flags == platform::modifier::capsLock) {
            // Caps Lock flips on the press; its release changes no flag.
            if (!press)
                return std::nullopt;
            capsLock_ = !capsLock_;
        } else if (press) {
            // Auto-repeat of a held modifier is not a change of flags.
            if (!heldModifiers_.emplace(xKeycode, modifier->flags).second)
                return std::nullopt;
        } else if (heldModifiers_.erase(xKeycode) == 0) {
            // The press was never recorded, for example because it came before monitoring began,
            // so no flag changes.
            return std::nullopt;
        }
        // Press and release give the same event type and key code; only the flags, taken after the
        // change, tell them apart.
        return platform::KeyEvent{platform::KeyEvent::Type::flagsChanged, modifier->keyCode, currentFlags()};
    }
    // Releases of ordinary keys are not reported, but readEvents still uses them to end the
    // repeat.
    if (!press)
        return std::nullopt;
    return platform::KeyEvent{platform::KeyEvent::Type::keyDown, keyCodeFor(xKeycode, keysym),
                              currentFlags()};
}

void XInput2KeyMonitor::readEvents()
{
    Display* display = connection_.display();
    if (!display)
        return;
    // Xlib may already hold events read during an earlier call: drain them all.
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MappingNotify) {
            // Xlib caches the keymap; without the refresh the keysym lookups below would go on
            // using the old one.
            XRefreshKeyboardMapping(&event.xmapping);
            keymapChanged();
            continue;
        }
        // All XKB events share this one type, and xkb_type tells them apart.
        if (xkbEventBase_ >= 0 && event.type == xkbEventBase_) {
            const auto* xkb = reinterpret_cast<const XkbEvent*>(&event);
            if (xkb->any.xkb_type == XkbMapNotify)
                XkbRefreshKeyboardMapping(const_cast<XkbMapNotifyEvent*>(&xkb->map));
            if (xkb->any.xkb_type == XkbMapNotify || xkb->any.xkb_type == XkbNewKeyboardNotify)
                keymapChanged();
            continue;
        }
        XGenericEventCookie* cookie = &event.xcookie;
        // Cookie data has to be fetched before use, and each successful fetch needs one
        // XFreeEventData, which both branches below do.
        if (cookie->type != GenericEvent || cookie->extension != xiOpcode_ || !XGetEventData(display, cookie))
            continue;
        if (cookie->evtype == XI_RawKeyPress || cookie->evtype == XI_RawKeyRelease) {
            const auto* raw = static_cast<XIRawEvent*>(cookie->data);
            const unsigned keycode = static_cast<unsigned>(raw->detail);
            const bool press = cookie->evtype == XI_RawKeyPress;
            // `raw` points into this data and is dead from here on; keycode and press were copied
            // out first.
            XFreeEventData(display, cookie);
            if (ledger_) {
                // An event the ledger claims stops here, touching neither modifier state nor
                // repeat nor monitors. Any other is recorded with it as the user's key.
                if (ledger_->consume(keycode, press))
                    continue;
                ledger_->userKey(keycode, press);
            }
            // Group 0, level 0 makes the keysym independent of the active layout and of Shift.
            const KeySym sym = XkbKeycodeToKeysym(display, static_cast<KeyCode>(keycode), 0, 0);
            const auto translated = translate(keycode, sym, press);
            // The newest ordinary key takes over the repeat, and releasing a different key leaves
            // it running. repeatKeycode_ stays 0 until startRepeat has created the timer, and X
            // keycodes start at 8, so the stop below cannot meet a null timer.
            if (translated && translated->type == platform::KeyEvent::Type::keyDown) {
                repeatKeysym_ = sym;
                startRepeat(keycode);
            } else if (!press && keycode == repeatKeycode_)
                repeatTimer_->stop();
            if (translated)
                dispatch(*translated);
        } else {
            XFreeEventData(display, cookie);
        }
    }
    // A key the paste chord pressed again after the user had let go of it is released now.
    if (ledger_)
        ledger_->settle();
}

void XInput2KeyMonitor::readQueuedEventsSoon()
{
    Display* display = connection_.display();
    // XQLength looks only at what Xlib already holds, without reading the socket. The read is
    // queued rather than called directly, so handlers do not run inside the caller.
    if (display && XQLength(display) > 0)
        QMetaObject::invokeMethod(this, &XInput2KeyMonitor::readEvents, Qt::QueuedConnection);
}

void XInput2KeyMonitor::startRepeat(unsigned xKeycode)
{
    Display* display = connection_.display();
    XKeyboardState keyboard;
    XGetKeyboardControl(display, &keyboard);
    // Milliseconds, used when XKB gives no rate of its own.
    unsigned delay = 660, interval = 40;
    XkbGetAutoRepeatRate(display, XkbUseCoreKbd, &delay, &interval);
    // One bit per keycode: keycode 38 is bit 6 of byte 4.
    const bool repeats = keyboard.global_auto_repeat == AutoRepeatModeOn &&
                         (keyboard.auto_repeats[xKeycode / 8] & (1 << (xKeycode % 8)));
    if (!repeatTimer_) {
        repeatTimer_ = new QTimer(this);
        connect(repeatTimer_, &QTimer::timeout, this, &XInput2KeyMonitor::repeatTick);
    }
    repeatTimer_->stop();
    // 0 means nothing repeats. Pressing a key that does not repeat therefore also ends the repeat
    // of the key before it.
    repeatKeycode_ = repeats ? xKeycode : 0;
    if (!repeats)
        return;
    // An interval of 0 would make the timer fire on every pass of the event loop.
    repeatIntervalMs_ = int(interval > 0 ? interval : 40);
    // The first wait is the delay; repeatTick then restarts the timer with the interval, so 660
    // and 40 give repeats at about 660, 700 and 740 ms.
    repeatTimer_->start(int(delay));
}

void XInput2KeyMonitor::repeatTick()
{
    char keys[32] = {};
    // Fills 32 bytes, one bit for each of 256 keycodes, with the keys physically down now.
    XQueryKeymap(connection_.display(), keys);
    readQueuedEventsSoon();
    // A release we did not see (focus games of other clients) must not repeat forever.
    if (!repeatKeycode_ || !(keys[repeatKeycode_ / 8] & (1 << (repeatKeycode_ % 8)))) {
        repeatTimer_->stop();
        return;
    }
    repeatTimer_->start(repeatIntervalMs_);
    dispatch(platform::KeyEvent{platform::KeyEvent::Type::keyDown, keyCodeFor(repeatKeycode_, repeatKeysym_),
                                currentFlags()});
}

void XInput2KeyMonitor::dispatch(const platform::KeyEvent& event)
{
    // translate and repeatTick produce only these two types, so whatever is not flagsChanged
    // counts as keyDown.
    const std::uint64_t bit = event.type == platform::KeyEvent::Type::flagsChanged
                                  ? platform::kFlagsChangedMask
                                  : platform::kKeyDownMask;
    // A handler may add or remove monitors: walk a copy of the tokens.
    std::vector<platform::MonitorToken> tokens;
    for (const auto& [token, monitor] : globals_) {
        if (monitor.mask & bit)
            tokens.push_back(token);
    }
    for (auto token : tokens) {
        auto it = globals_.find(token);
        // Looked up again because an earlier handler may have removed this monitor. One added
        // meanwhile has no token in the list and waits for the next event.
        if (it != globals_.end() && it->second.handler) {
            // The copy lets a handler remove its own monitor without destroying the function it is
            // running in.
            auto handler = it->second.handler;
            handler(event);
        }
    }
}

} // namespace velmora::linux_backend
