/*
 * Finds the focused window of the X session and reads its class names or process id over a private
 * connection. Both public queries follow the same order: install a handler that swallows X errors,
 * walk to the window with focusedWindow, sync, then restore the previous handler. Xlib keeps one
 * error handler for the whole process, so the swallowing covers other connections too until it is
 * restored.
 */
#include "platform/linux/x11/X11FocusedApplication.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <utility>

namespace velmora::linux_backend {

namespace {

// A broken window manager must not let the walk up the tree run for ever.
constexpr int kMaxAncestors = 32;

Window activeWindow(Display* display)
{
    // True asks only for an existing atom: if nobody has interned the name, no window can carry
    // the property.
    const Atom property = XInternAtom(display, "_NET_ACTIVE_WINDOW", True);
    if (property == None)
        return None;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Window window = None;
    // Xlib hands back format 32 items as C longs, even where a long has 64 bits, so the cast to
    // Window reads one whole item. A missing property leaves type None and fails the test.
    if (XGetWindowProperty(display, DefaultRootWindow(display), property, 0, 1, False, XA_WINDOW, &type,
                           &format, &count, &after, &data) == Success &&
        type == XA_WINDOW && format == 32 && count == 1 && data)
        window = *reinterpret_cast<Window*>(data);
    if (data)
        XFree(data);
    return window;
}

// Appends the instance name, then the class name. The result looks at the whole of `out`, so it
// speaks for this window only if `out` came in empty, as it does from both public queries.
bool classOf(Display* display, Window window, std::vector<std::string>& out)
{
    XClassHint hint{nullptr, nullptr};
    if (!XGetClassHint(display, window, &hint))
        return false;
    if (hint.res_name)
        out.emplace_back(hint.res_name);
    if (hint.res_class)
        out.emplace_back(hint.res_class);
    XFree(hint.res_name);
    XFree(hint.res_class);
    return !out.empty();
}

// Errors on a window that vanished meanwhile must not reach Xlib's default handler (it exits).
int ignoreErrors(Display*, XErrorEvent*)
{
    return 0;
}

} // namespace

X11FocusedApplication::X11FocusedApplication(std::function<bool()> terminalRole)
    : connection_(X11Connection::openPrivate()), terminalRole_(std::move(terminalRole))
{
}

unsigned long X11FocusedApplication::focusedWindow(std::vector<std::string>& classes)
{
    Display* display = connection_.display();
    Window window = activeWindow(display);
    // The focus may come back as None or PointerRoot, neither of which is a real window; the loop
    // condition stops on both.
    if (window == None) {
        int revert = 0;
        XGetInputFocus(display, &window, &revert);
    }
    const Window root = DefaultRootWindow(display);
    for (int depth = 0; depth < kMaxAncestors && window != None && window != PointerRoot && window != root;
         ++depth) {
        // The focus may sit in an inner window without WM_CLASS, so an unclassed child leads to
        // its parent, and the first window with a class wins.
        if (classOf(display, window, classes))
            return window;
        Window parent = None, rootReturn = None;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, window, &rootReturn, &parent, &children, &count))
            break;
        // Only the parent is wanted, but XQueryTree allocates the child list for the caller to
        // free.
        if (children)
            XFree(children);
        window = parent;
    }
    return None;
}

platform::FocusedApplicationInfo X11FocusedApplication::focusedApplication()
{
    platform::FocusedApplicationInfo info;
    if (Display* display = connection_.display()) {
        auto previous = XSetErrorHandler(ignoreErrors);
        focusedWindow(info.windowClasses);
        // Errors arrive asynchronously: the sync brings in those of the requests above while the
        // ignoring handler is still installed.
        XSync(display, False);
        XSetErrorHandler(previous);
    }
    // The class table knows the common terminals; the role catches the rest.
    info.isTerminal = terminalRole_ && terminalRole_();
    return info;
}

std::optional<long> X11FocusedApplication::focusedProcessId()
{
    Display* display = connection_.display();
    if (!display)
        return std::nullopt;
    auto previous = XSetErrorHandler(ignoreErrors);
    // Filled by the walk and then dropped; only the window matters here.
    std::vector<std::string> classes;
    std::optional<long> pid;
    const Atom property = XInternAtom(display, "_NET_WM_PID", True);
    if (const Window window = focusedWindow(classes); window != None && property != None) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // As with the active window, the single 32-bit item is stored as an unsigned long. Any
        // other type, format or count leaves the pid empty.
        if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                               &after, &data) == Success &&
            type == XA_CARDINAL && format == 32 && count == 1 && data)
            pid = long(*reinterpret_cast<unsigned long*>(data));
        if (data)
            XFree(data);
    }
    XSync(display, False);
    XSetErrorHandler(previous);
    return pid;
}

} // namespace velmora::linux_backend
