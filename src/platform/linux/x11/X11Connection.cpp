/*
 * Opens, borrows, moves and closes Xlib display connections. A display opened here is closed by
 * the object that holds it last, while one borrowed from Qt is marked as not owned and left open.
 */
#include "platform/linux/x11/X11Connection.h"

#include <QGuiApplication>
#include <X11/Xlib.h>

#include <utility>

namespace velmora::linux_backend {

X11Connection X11Connection::openPrivate()
{
    return X11Connection(XOpenDisplay(nullptr), true);
}

X11Connection X11Connection::qtOrPrivate()
{
    if (Display* display = qtDisplay())
        return X11Connection(display, false);
    return openPrivate();
}

Display* X11Connection::qtDisplay()
{
    if (auto* app = qGuiApp) {
        if (auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>())
            return x11->display();
    }
    return nullptr;
}

// The source keeps its owned flag but holds null, so its destructor closes nothing.
X11Connection::X11Connection(X11Connection&& other) noexcept
    : display_(std::exchange(other.display_, nullptr)), owned_(other.owned_)
{
}

X11Connection& X11Connection::operator=(X11Connection&& other) noexcept
{
    // Without this test a self-move would close the display and then keep the dead pointer.
    if (this != &other) {
        if (owned_ && display_)
            XCloseDisplay(display_);
        display_ = std::exchange(other.display_, nullptr);
        owned_ = other.owned_;
    }
    return *this;
}

X11Connection::~X11Connection()
{
    if (owned_ && display_)
        XCloseDisplay(display_);
}

} // namespace velmora::linux_backend
