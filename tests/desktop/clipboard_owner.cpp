// Another application's clipboard for the desktop tests.
//   clipboard_owner rich    owns CLIPBOARD with text and a PNG image; prints "owned <png base64>"
//   clipboard_owner silent  owns CLIPBOARD and never answers a request; prints "owned"
//   clipboard_owner slow    owns CLIPBOARD, lists its targets at once but takes a second to
//                           convert each one; prints "owned"
//   clipboard_owner big     owns CLIPBOARD with a megabyte of text (sent in pieces); prints "owned"
// All stay until killed.
#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>

// Takes CLIPBOARD with a bare X window of our own (no toolkit to answer requests for us).
Window ownClipboardBare(Display* display)
{
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display, XInternAtom(display, "CLIPBOARD", False), window, CurrentTime);
    XSync(display, False);
    std::printf("owned\n");
    std::fflush(stdout);
    return window;
}

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "silent") == 0) {
        Display* display = XOpenDisplay(nullptr);
        if (!display)
            return 1;
        ownClipboardBare(display);
        for (;;)
            pause();
    }
    if (argc > 1 && std::strcmp(argv[1], "slow") == 0) {
        Display* display = XOpenDisplay(nullptr);
        if (!display)
            return 1;
        ownClipboardBare(display);
        const Atom targets = XInternAtom(display, "TARGETS", False);
        const Atom offered[] = {targets, XInternAtom(display, "UTF8_STRING", False),
                                XInternAtom(display, "text/html", False),
                                XInternAtom(display, "image/png", False)};
        for (;;) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != SelectionRequest)
                continue;
            const XSelectionRequestEvent& request = event.xselectionrequest;
            if (request.target == targets) {
                XChangeProperty(display, request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(offered), 4);
            } else {
                sleep(1);
                const char text[] = "slow";
                XChangeProperty(display, request.requestor, request.property, request.target, 8,
                                PropModeReplace, reinterpret_cast<const unsigned char*>(text), 4);
            }
            XEvent notify{};
            notify.xselection.type = SelectionNotify;
            notify.xselection.requestor = request.requestor;
            notify.xselection.selection = request.selection;
            notify.xselection.target = request.target;
            notify.xselection.property = request.property;
            notify.xselection.time = request.time;
            XSendEvent(display, request.requestor, False, 0, &notify);
            XFlush(display);
        }
    }
    QGuiApplication app(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "big") == 0) {
        QGuiApplication::clipboard()->setText(QString(1024 * 1024, 'x'), QClipboard::Clipboard);
        std::printf("owned\n");
        std::fflush(stdout);
        return app.exec();
    }
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(QColor(200, 30, 40));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    auto* mime = new QMimeData;
    mime->setText(QString::fromUtf8("прежний текст"));
    mime->setData("image/png", png);
    QGuiApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
    std::printf("owned %s\n", png.toBase64().constData());
    std::fflush(stdout);
    return app.exec();
}
