#include "platform/linux/x11/ClipboardOwnerProbe.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstring>
#include <poll.h>

namespace velmora::linux_backend {

ClipboardOwnerProbe::ClipboardOwnerProbe() : connection_(X11Connection::openPrivate())
{
    if (Display* display = connection_.display()) {
        window_ = XCreateSimpleWindow(display, DefaultRootWindow(display), -10, -10, 1, 1, 0, 0, 0);
        // Large data arrives in pieces, each announced by a change of our property.
        XSelectInput(display, window_, PropertyChangeMask);
        XFlush(display);
    }
}

ClipboardOwnerProbe::~ClipboardOwnerProbe()
{
    if (Display* display = connection_.display(); display && window_)
        XDestroyWindow(display, window_);
}

bool ClipboardOwnerProbe::waitFor(Deadline deadline, const std::function<bool(const void*)>& match,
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
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(left.count()));
    }
}

std::optional<unsigned long> ClipboardOwnerProbe::convert(unsigned long target, Deadline deadline)
{
    Display* display = connection_.display();
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    const Atom property = XInternAtom(display, "VELMORA_PROBE", False);
    XDeleteProperty(display, window_, property);
    XConvertSelection(display, clipboard, target, property, window_, CurrentTime);
    XFlush(display);
    XEvent event;
    const bool answered = waitFor(
        deadline,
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

std::optional<std::string> ClipboardOwnerProbe::take(unsigned long property, Deadline deadline)
{
    Display* display = connection_.display();
    const Atom incremental = XInternAtom(display, "INCR", False);
    auto readWhole = [&](Atom* typeOut) {
        std::string bytes;
        long offset = 0;
        for (;;) {
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(display, window_, property, offset, 65536, False, AnyPropertyType, &type,
                                   &format, &count, &after, &data) != Success) {
                if (data)
                    XFree(data);
                break;
            }
            *typeOut = type;
            // Xlib hands 32-bit items back as longs.
            const std::size_t unit = format == 32 ? sizeof(long) : format == 16 ? sizeof(short) : 1;
            if (data && format == 8)
                bytes.append(reinterpret_cast<const char*>(data), count);
            else if (data)
                bytes.append(reinterpret_cast<const char*>(data), count * unit);
            if (data)
                XFree(data);
            if (after == 0 || format == 0)
                break;
            offset += static_cast<long>(count * static_cast<unsigned long>(format) / 32);
        }
        XDeleteProperty(display, window_, property);
        XFlush(display);
        return bytes;
    };

    Atom type = None;
    std::string bytes = readWhole(&type);
    if (type != incremental)
        return bytes;
    // The incremental protocol: deleting the property asked for the first piece; each new
    // value is the next one, and an empty one ends the transfer.
    std::string whole;
    for (;;) {
        XEvent event;
        const bool changed = waitFor(
            deadline,
            [&](const void* raw) {
                const auto* e = static_cast<const XEvent*>(raw);
                return e->type == PropertyNotify && e->xproperty.window == window_ &&
                       e->xproperty.atom == property && e->xproperty.state == PropertyNewValue;
            },
            &event);
        if (!changed)
            return std::nullopt;
        const std::string piece = readWhole(&type);
        if (piece.empty())
            return whole;
        whole += piece;
    }
}

ClipboardOwnerProbe::Answer ClipboardOwnerProbe::targets(int timeoutMs)
{
    const auto snapshot =
        read(timeoutMs, [](const std::vector<std::string>&) { return std::vector<std::string>{}; });
    Answer answer;
    answer.outcome = snapshot.outcome;
    for (const auto& [name, bytes] : snapshot.data)
        answer.targets.push_back(name);
    return answer;
}

ClipboardOwnerProbe::Snapshot ClipboardOwnerProbe::read(
    int timeoutMs, const std::function<std::vector<std::string>(const std::vector<std::string>&)>& wanted)
{
    const Deadline deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    Snapshot snapshot;
    Display* display = connection_.display();
    if (!display || !window_)
        return snapshot;
    // Whatever an owner answered after an earlier deadline is of no use now.
    while (XPending(display) > 0) {
        XEvent stale;
        XNextEvent(display, &stale);
    }
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    if (XGetSelectionOwner(display, clipboard) == None)
        return snapshot;

    const auto property = convert(XInternAtom(display, "TARGETS", False), deadline);
    if (!property) {
        snapshot.outcome = Outcome::silent;
        return snapshot;
    }
    snapshot.outcome = Outcome::answered;
    if (*property == None)
        return snapshot;
    const auto list = take(*property, deadline);
    if (!list)
        return snapshot;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < list->size() / sizeof(long); ++i) {
        long atom = 0; // copied out: the bytes of a std::string need not be aligned for a long
        std::memcpy(&atom, list->data() + i * sizeof(long), sizeof atom);
        if (char* name = XGetAtomName(display, static_cast<Atom>(atom))) {
            names.emplace_back(name);
            XFree(name);
        }
    }
    const auto asked = wanted(names);
    if (asked.empty()) {
        // Only the names were wanted.
        for (auto& name : names)
            snapshot.data.emplace_back(std::move(name), std::string());
        return snapshot;
    }
    for (const auto& name : asked) {
        const auto stored = convert(XInternAtom(display, name.c_str(), False), deadline);
        if (!stored)
            break; // out of time: the rest is left out
        if (*stored == None)
            continue;
        auto bytes = take(*stored, deadline);
        if (!bytes)
            break;
        snapshot.data.emplace_back(name, std::move(*bytes));
    }
    return snapshot;
}

} // namespace velmora::linux_backend
