/*
 * Reads a selection from its X11 owner within limits of time and size. read() asks for the target
 * names, lets the caller choose, then fetches each choice with convert(), which requests it and
 * waits for the answer, and take(), which collects the property whole or piece by piece. targets()
 * is the same path with nothing chosen. All requests share one window, so an abandoned transfer
 * must be followed by renewWindow() before that window is used again.
 */
#include "platform/linux/x11/ClipboardOwnerProbe.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstring>
#include <poll.h>
#include <utility>

namespace velmora::linux_backend {

ClipboardOwnerProbe::ClipboardOwnerProbe(std::string selection)
    : connection_(X11Connection::openPrivate()), selection_(std::move(selection))
{
    renewWindow();
}

ClipboardOwnerProbe::~ClipboardOwnerProbe()
{
    if (Display* display = connection_.display(); display && window_)
        XDestroyWindow(display, window_);
}

// Replacing the window cuts off an owner that is still answering an old request: its late pieces
// address a window that no longer exists and cannot mix with new data.
void ClipboardOwnerProbe::renewWindow()
{
    Display* display = connection_.display();
    if (!display)
        return;
    if (window_)
        XDestroyWindow(display, window_);
    window_ = XCreateSimpleWindow(display, DefaultRootWindow(display), -10, -10, 1, 1, 0, 0, 0);
    // Large data arrives in pieces, each announced by a change of our property.
    XSelectInput(display, window_, PropertyChangeMask);
    XFlush(display);
}

// Handles queued events before looking at the clock, so a match that has already arrived counts
// even after the deadline. Events that do not match are dropped, and eventOut, which must point to
// an XEvent, is overwritten by them too.
bool ClipboardOwnerProbe::waitFor(Clock::time_point deadline, const std::function<bool(const void*)>& match,
                                  void* eventOut)
{
    Display* display = connection_.display();
    auto* event = static_cast<XEvent*>(eventOut);
    for (;;) {
        while (XPending(display) > 0) {
            XNextEvent(display, event);
            if (match(event))
                return true;
        }
        // Rounded down to whole milliseconds, so a remainder under 1 ms ends the wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        // The result is not needed: after data, a timeout or a signal alike, the loop checks the
        // queue and the deadline again.
        poll(&fd, 1, static_cast<int>(left.count()));
    }
}

// Two kinds of failure stay apart: nothing means no answer came in time, while a returned None
// means the owner answered but refused the target.
std::optional<unsigned long> ClipboardOwnerProbe::convert(unsigned long target, const Budget& budget)
{
    Display* display = connection_.display();
    const Atom clipboard = XInternAtom(display, selection_.c_str(), False);
    const Atom property = XInternAtom(display, "VELMORA_PROBE", False);
    // Removes leftovers of an earlier request, so they cannot be taken for this answer.
    XDeleteProperty(display, window_, property);
    XConvertSelection(display, clipboard, target, property, window_, CurrentTime);
    XFlush(display);
    XEvent event;
    const bool answered = waitFor(
        budget.next(),
        [&](const void* raw) {
            const auto* e = static_cast<const XEvent*>(raw);
            // A late answer to an earlier request names another target.
            return e->type == SelectionNotify && e->xselection.requestor == window_ &&
                   e->xselection.target == target;
        },
        &event);
    if (!answered)
        return std::nullopt;
    return event.xselection.property;
}

std::size_t ClipboardOwnerProbe::readProperty(unsigned long property, unsigned long* typeOut,
                                              std::string& bytes)
{
    Display* display = connection_.display();
    const std::size_t before = bytes.size();
    long offset = 0;
    for (;;) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // Length and offset count 32-bit units, so one turn fetches at most 256 KiB.
        if (XGetWindowProperty(display, window_, property, offset, 65536, False, AnyPropertyType, &type,
                               &format, &count, &after, &data) != Success) {
            if (data)
                XFree(data);
            break;
        }
        *typeOut = type;
        // Xlib hands 32-bit items back as longs.
        const std::size_t unit = format == 32 ? sizeof(long) : format == 16 ? sizeof(short) : 1;
        if (data)
            bytes.append(reinterpret_cast<const char*>(data), count * unit);
        if (data)
            XFree(data);
        if (after == 0 || format == 0)
            break;
        // Counted in transferred units, not bytes in memory: 262144 items of format 8 advance the
        // offset by 65536. Three items of format 32 advance it by 3, though they fill 24 bytes
        // where long has 8.
        offset += static_cast<long>(count * static_cast<unsigned long>(format) / 32);
    }
    // Only after all is read: in an incremental transfer this deletion tells the owner to store
    // the next piece.
    XDeleteProperty(display, window_, property);
    XFlush(display);
    return bytes.size() - before;
}

ClipboardOwnerProbe::Taken ClipboardOwnerProbe::take(unsigned long property, const Budget& budget,
                                                     std::string& bytes)
{
    Display* display = connection_.display();
    const Atom incremental = XInternAtom(display, "INCR", False);
    unsigned long type = None;
    bytes.clear();
    readProperty(property, &type, bytes);
    // Any other type means the property already held the complete data, and only its size is left
    // to check.
    if (type != incremental)
        return bytes.size() > budget.bytesLeft ? Taken::tooBig : Taken::whole;
    // The incremental protocol: deleting the property asked for the first piece; each new
    // value is the next one, and an empty one ends the transfer. Its value is a lower bound
    // of the size, so data that cannot fit is not fetched at all.
    long announced = 0;
    // A shorter value leaves the size at 0, which skips both the early refusal and the
    // reservation.
    if (bytes.size() >= sizeof announced)
        std::memcpy(&announced, bytes.data(), sizeof announced);
    bytes.clear();
    if (announced > 0 && static_cast<unsigned long>(announced) > budget.bytesLeft)
        return Taken::tooBig;
    if (announced > 0)
        bytes.reserve(static_cast<std::size_t>(announced));
    for (;;) {
        // waitFor() accepts queued events past its deadline, so without this check an owner that
        // keeps sending could run beyond the total time.
        if (Clock::now() >= budget.end)
            return Taken::stopped;
        XEvent event;
        const bool changed = waitFor(
            budget.next(),
            [&](const void* raw) {
                const auto* e = static_cast<const XEvent*>(raw);
                // Our own deletions raise PropertyNotify as well, with another state; taking one
                // for a piece would read an empty property and end the transfer early.
                return e->type == PropertyNotify && e->xproperty.window == window_ &&
                       e->xproperty.atom == property && e->xproperty.state == PropertyNewValue;
            },
            &event);
        if (!changed)
            return Taken::stopped;
        // Appended where it belongs: a large image is copied no more often than it must be.
        if (readProperty(property, &type, bytes) == 0)
            return Taken::whole;
        // Checked after each piece because the announced size is only a lower bound; the excess is
        // at most one piece.
        if (bytes.size() > budget.bytesLeft)
            return Taken::tooBig;
    }
}

ClipboardOwnerProbe::Answer ClipboardOwnerProbe::targets(int timeoutMs)
{
    SnapshotLimits limits;
    // With both limits equal, the single wait for the names may use the whole timeout.
    limits.idle = limits.total = std::chrono::milliseconds(timeoutMs);
    const auto snapshot =
        read(limits, [](const std::vector<std::string>&) { return std::vector<std::string>{}; });
    Answer answer;
    answer.outcome = snapshot.outcome;
    for (const auto& [name, bytes] : snapshot.data)
        answer.targets.push_back(name);
    return answer;
}

ClipboardOwnerProbe::Snapshot ClipboardOwnerProbe::read(
    const SnapshotLimits& limits,
    const std::function<std::vector<std::string>(const std::vector<std::string>&)>& wanted)
{
    Budget budget{limits, Clock::now() + limits.total, limits.maxBytes};
    Snapshot snapshot;
    Display* display = connection_.display();
    if (!display || !window_)
        return snapshot;
    // Whatever an owner answered after an earlier deadline is of no use now.
    while (XPending(display) > 0) {
        XEvent stale;
        XNextEvent(display, &stale);
    }
    const Atom clipboard = XInternAtom(display, selection_.c_str(), False);
    // With no owner nobody would answer, so this returns at once instead of waiting for the
    // deadline.
    if (XGetSelectionOwner(display, clipboard) == None)
        return snapshot;

    const auto property = convert(XInternAtom(display, "TARGETS", False), budget);
    if (!property) {
        snapshot.outcome = Outcome::silent;
        snapshot.whole = false;
        renewWindow();
        return snapshot;
    }
    snapshot.outcome = Outcome::answered;
    // A refusal still counts as answered: the owner responds but lists no targets.
    if (*property == None)
        return snapshot;
    std::string list;
    if (take(*property, budget, list) != Taken::whole) {
        snapshot.whole = false;
        renewWindow();
        return snapshot;
    }
    std::vector<std::string> names;
    // Format 32 items are stored as longs, so 24 bytes give 3 names where long has 8.
    for (std::size_t i = 0; i < list.size() / sizeof(long); ++i) {
        long atom = 0; // copied out: the bytes of a std::string need not be aligned for a long
        std::memcpy(&atom, list.data() + i * sizeof(long), sizeof atom);
        if (char* name = XGetAtomName(display, static_cast<Atom>(atom))) {
            names.emplace_back(name);
            XFree(name);
        }
    }
    // The order of this list matters: targets are fetched in turn, and earlier ones use up the
    // budget of later ones.
    const auto asked = wanted(names);
    if (asked.empty()) {
        // Only the names were wanted.
        for (auto& name : names)
            snapshot.data.emplace_back(std::move(name), std::string());
        return snapshot;
    }
    for (const auto& name : asked) {
        const auto stored = convert(XInternAtom(display, name.c_str(), False), budget);
        if (!stored) {
            snapshot.whole = false; // quiet or out of time: the rest is left out
            break;
        }
        // A refused target is skipped without marking the snapshot incomplete.
        if (*stored == None)
            continue;
        std::string bytes;
        const Taken taken = take(*stored, budget, bytes);
        if (taken == Taken::tooBig) {
            // Smaller targets after it may still fit; the owner's transfer to the old window is dropped.
            snapshot.whole = false;
            renewWindow();
            continue;
        }
        // The partial bytes are discarded, so the snapshot never holds a truncated target.
        if (taken == Taken::stopped) {
            snapshot.whole = false;
            break;
        }
        // Cannot go below zero, as take() reports whole only for data that fits: with 10 MB left,
        // a 4 MB target leaves 6 MB.
        budget.bytesLeft -= bytes.size();
        snapshot.data.emplace_back(name, std::move(bytes));
    }
    // An owner may still be sending after an early stop; a fresh window keeps that out of the next
    // read().
    if (!snapshot.whole)
        renewWindow();
    return snapshot;
}

} // namespace velmora::linux_backend
