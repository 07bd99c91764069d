#include "platform/linux/x11/ClipboardOwnerProbe.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <poll.h>

namespace velmora::linux_backend {

ClipboardOwnerProbe::ClipboardOwnerProbe() : connection_(X11Connection::openPrivate())
{
    if (Display* display = connection_.display()) {
        window_ = XCreateSimpleWindow(display, DefaultRootWindow(display), -10, -10, 1, 1, 0, 0, 0);
        XFlush(display);
    }
}

ClipboardOwnerProbe::~ClipboardOwnerProbe()
{
    if (Display* display = connection_.display(); display && window_)
        XDestroyWindow(display, window_);
}

bool ClipboardOwnerProbe::waitForSelectionNotify(int timeoutMs, void* eventOut)
{
    Display* display = connection_.display();
    auto* event = static_cast<XEvent*>(eventOut);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        while (XPending(display) > 0) {
            XNextEvent(display, event);
            if (event->type == SelectionNotify && event->xselection.requestor == window_)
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

ClipboardOwnerProbe::Answer ClipboardOwnerProbe::targets(int timeoutMs)
{
    Answer answer;
    Display* display = connection_.display();
    if (!display || !window_)
        return answer;
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    if (XGetSelectionOwner(display, clipboard) == None)
        return answer;
    const Atom targets = XInternAtom(display, "TARGETS", False);
    const Atom property = XInternAtom(display, "VELMORA_PROBE", False);
    XDeleteProperty(display, window_, property);
    XConvertSelection(display, clipboard, targets, property, window_, CurrentTime);
    XFlush(display);

    XEvent event;
    if (!waitForSelectionNotify(timeoutMs, &event)) {
        answer.outcome = Outcome::silent;
        return answer;
    }
    answer.outcome = Outcome::answered;
    if (event.xselection.property == None)
        return answer;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window_, property, 0, 4096, True, AnyPropertyType, &type, &format, &count,
                           &after, &data) == Success &&
        data && format == 32) {
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count; ++i) {
            if (char* name = XGetAtomName(display, atoms[i])) {
                answer.targets.emplace_back(name);
                XFree(name);
            }
        }
    }
    if (data)
        XFree(data);
    return answer;
}

} // namespace velmora::linux_backend
