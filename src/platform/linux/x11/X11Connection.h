#pragma once

typedef struct _XDisplay Display;

namespace velmora::linux_backend {

/// Access to an X display: Qt's own connection when Qt runs on xcb (so requests stay ordered
/// with Qt's clipboard and window traffic), or a private one opened on $DISPLAY otherwise.
class X11Connection {
public:
    /// Opens a private connection; `display()` is null when no X server answers.
    static X11Connection openPrivate();
    /// Qt's connection, or a private one when Qt is not on X11.
    static X11Connection qtOrPrivate();

    X11Connection() = default;
    X11Connection(X11Connection&& other) noexcept;
    X11Connection& operator=(X11Connection&& other) noexcept;
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;
    ~X11Connection();

    Display* display() const { return display_; }
    explicit operator bool() const { return display_ != nullptr; }

    /// Qt's display when the application runs on the xcb platform, else null.
    static Display* qtDisplay();

private:
    X11Connection(Display* display, bool owned) : display_(display), owned_(owned) {}
    Display* display_ = nullptr;
    bool owned_ = false;
};

} // namespace velmora::linux_backend
