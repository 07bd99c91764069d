// Another application's clipboard on the Wayland session: plain text and a PNG image, owned
// through the data-control protocol until the process is stopped. Prints "owned <base64 PNG>".
//   wayland_clipboard_owner <text>
#include "platform/linux/wayland/DataControlPasteboard.h"
#include "platform/linux/wayland/WaylandConnection.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>

#include <cstdio>

using namespace velmora::linux_backend;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: wayland_clipboard_owner <text>\n");
        return 2;
    }
    auto connection = WaylandConnection::connect();
    auto pasteboard = DataControlPasteboard::create(connection);
    if (!pasteboard) {
        std::fprintf(stderr, "wayland_clipboard_owner: the compositor offers no data-control\n");
        return 1;
    }
    QImage image(24, 16, QImage::Format_RGB32);
    image.fill(QColor(200, 40, 90));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    const std::string text = argv[1];
    pasteboard->writeObjects({{{"text/plain;charset=utf-8", text},
                               {"text/plain", text},
                               {"UTF8_STRING", text},
                               {"image/png", png.toStdString()}}});
    std::printf("owned %s\n", png.toBase64().constData());
    std::fflush(stdout);
    return app.exec();
}
