// Another application's clipboard for the desktop tests.
//   clipboard_owner rich    owns CLIPBOARD with text and a PNG image; prints "owned <png base64>"
//   clipboard_owner silent  owns CLIPBOARD and never answers a request; prints "owned"
//   clipboard_owner slow    owns CLIPBOARD, lists its targets at once but takes a second to
//                           convert each one; prints "owned"
//   clipboard_owner big     owns CLIPBOARD with a megabyte of text (sent in pieces); prints "owned"
//   clipboard_owner secret  owns CLIPBOARD with text marked as a password manager marks it; prints "owned"
//   clipboard_owner image <MB>  owns CLIPBOARD with text, an image of that many megabytes and a bit
//                           of HTML after it; prints "owned <SHA-1 of the image, hex>"
//   clipboard_owner trickle <pieces>  owns CLIPBOARD with text, an image sent in pieces of 64 KB with
//                           a tenth of a second before each (0: without end), announcing no size, and
//                           a bit of HTML after it; prints "owned <SHA-1 of the image, hex>"
// All stay until killed.
#include <QBuffer>
#include <QClipboard>
#include <QCryptographicHash>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// Image bytes that differ from piece to piece, so a piece lost or read twice shows: a pseudo-random
// block of 64 KB repeated, each copy stamped with its number (quick to make, even at 100 MB).
QByteArray imageBytes(std::size_t size)
{
    constexpr std::size_t kBlock = 64 * 1024;
    QByteArray block(qsizetype(kBlock), Qt::Uninitialized);
    std::uint32_t state = 2463534242u;
    for (auto& byte : block) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = char(state & 0xff);
    }
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    for (std::size_t at = 0, number = 0; at < size; at += kBlock, ++number) {
        const std::size_t length = std::min(kBlock, size - at);
        std::memcpy(bytes.data() + at, block.constData(), length);
        std::memcpy(bytes.data() + at, &number, std::min(sizeof number, length));
    }
    return bytes;
}

QByteArray sha1(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex();
}

const char kHtml[] = "<p>после</p>";

void notifyRequestor(Display* display, const XSelectionRequestEvent& request, Atom property)
{
    XEvent notify{};
    notify.xselection.type = SelectionNotify;
    notify.xselection.requestor = request.requestor;
    notify.xselection.selection = request.selection;
    notify.xselection.target = request.target;
    notify.xselection.property = property;
    notify.xselection.time = request.time;
    XSendEvent(display, request.requestor, False, 0, &notify);
    XFlush(display);
}

// A reader that went away mid-transfer leaves requests failing on its window: not our problem.
int ignoreErrors(Display*, XErrorEvent*)
{
    return 0;
}

// Serves text, an image through the incremental protocol with a pause before each piece, and HTML.
// One image transfer at a time; it ends when the reader's window is gone.
[[noreturn]] void trickle(long pieces)
{
    constexpr std::size_t kPiece = 64 * 1024;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        std::exit(1);
    XSetErrorHandler(ignoreErrors);
    const QByteArray image = imageBytes(kPiece * std::size_t(pieces > 0 ? pieces : 1));
    const Atom targets = XInternAtom(display, "TARGETS", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const Atom png = XInternAtom(display, "image/png", False);
    const Atom html = XInternAtom(display, "text/html", False);
    const Atom incremental = XInternAtom(display, "INCR", False);
    const Atom offered[] = {targets, utf8, png, html};
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display, XInternAtom(display, "CLIPBOARD", False), window, CurrentTime);
    XSync(display, False);
    std::printf("owned %s\n", sha1(image).constData());
    std::fflush(stdout);
    Window reader = 0;
    Atom readerProperty = 0;
    long sent = 0;
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == DestroyNotify && event.xdestroywindow.window == reader) {
            reader = 0;
        } else if (event.type == PropertyNotify && event.xproperty.window == reader &&
                   event.xproperty.atom == readerProperty && event.xproperty.state == PropertyDelete) {
            // The reader took the last piece: the next one after a pause, or the empty end.
            const bool done = pieces > 0 && sent == pieces;
            if (!done)
                usleep(100 * 1000);
            const char* data = image.constData() + (sent % (pieces > 0 ? pieces : 1)) * long(kPiece);
            XChangeProperty(display, reader, readerProperty, png, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(data), done ? 0 : int(kPiece));
            XFlush(display);
            if (done)
                reader = 0;
            else
                ++sent;
        } else if (event.type == SelectionRequest) {
            const XSelectionRequestEvent& request = event.xselectionrequest;
            Atom property = request.property;
            if (request.target == targets) {
                XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(offered), 4);
            } else if (request.target == utf8) {
                XChangeProperty(display, request.requestor, property, utf8, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>("прежний текст"),
                                int(std::strlen("прежний текст")));
            } else if (request.target == html) {
                XChangeProperty(display, request.requestor, property, html, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(kHtml), int(std::strlen(kHtml)));
            } else if (request.target == png && reader == 0) {
                reader = request.requestor;
                readerProperty = property;
                sent = 0;
                XSelectInput(display, reader, PropertyChangeMask | StructureNotifyMask);
                const long announced = 0; // a lower bound, which the protocol allows
                XChangeProperty(display, reader, property, incremental, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(&announced), 1);
            } else {
                property = None;
            }
            notifyRequestor(display, request, property);
        }
    }
}

} // namespace

namespace {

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

} // namespace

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
            notifyRequestor(display, request, request.property);
        }
    }
    if (argc > 2 && std::strcmp(argv[1], "trickle") == 0)
        trickle(std::atol(argv[2]));
    QGuiApplication app(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "secret") == 0) {
        // As password managers do: the text, and a mark asking clipboard-history programs to skip it.
        auto* mime = new QMimeData;
        mime->setText(QString::fromUtf8("пароль"));
        mime->setData("x-kde-passwordManagerHint", "secret");
        QGuiApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
        std::printf("owned\n");
        std::fflush(stdout);
        return app.exec();
    }
    if (argc > 2 && std::strcmp(argv[1], "image") == 0) {
        const QByteArray image = imageBytes(std::size_t(std::atol(argv[2])) << 20);
        auto* mime = new QMimeData;
        mime->setText(QString::fromUtf8("прежний текст"));
        mime->setData("image/png", image);
        mime->setData("text/html", kHtml);
        QGuiApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
        std::printf("owned %s\n", sha1(image).constData());
        std::fflush(stdout);
        return app.exec();
    }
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
