// Another application's clipboard for the desktop tests.
//   clipboard_owner rich    owns CLIPBOARD with text and a PNG image; prints "owned <png base64>"
//   clipboard_owner silent  owns CLIPBOARD and never answers a request; prints "owned"
// Both stay until killed.
#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "silent") == 0) {
        Display* display = XOpenDisplay(nullptr);
        if (!display)
            return 1;
        Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(display, XInternAtom(display, "CLIPBOARD", False), window, CurrentTime);
        XSync(display, False);
        std::printf("owned\n");
        std::fflush(stdout);
        for (;;)
            pause();
    }
    QGuiApplication app(argc, argv);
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
