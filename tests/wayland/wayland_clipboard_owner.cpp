// Another application's clipboard on the Wayland session, owned through the data-control protocol
// until the process is stopped.
//   wayland_clipboard_owner <text>           plain text and a PNG image; prints "owned <base64 PNG>"
//   wayland_clipboard_owner --secret <text>  the text marked as a password manager marks it; prints "owned"
//   wayland_clipboard_owner --silent         six types, and never a byte of any; prints "owned"
//   wayland_clipboard_owner --trickle <pieces>  text at once, then an image sent in pieces of 64 KB
//                                            with a tenth of a second before each (0: without end);
//                                            prints "owned <SHA-1 of the image, hex>"
#include "platform/linux/wayland/DataControlPasteboard.h"
#include "platform/linux/wayland/WaylandConnection.h"

#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QImage>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace velmora::linux_backend;

namespace {

constexpr std::size_t kPiece = 64 * 1024;

/// How the raw source answers a request for its data.
struct RawSource {
    bool silent = false;
    long pieces = 0;
    QByteArray image;
    std::vector<int> held; ///< the silent owner's pipes, kept open and never written
};

void writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written <= 0)
            return;
        data += written;
        size -= std::size_t(written);
    }
}

void onSend(void* data, zwlr_data_control_source_v1*, const char* type, int32_t fd)
{
    auto* source = static_cast<RawSource*>(data);
    if (source->silent) {
        source->held.push_back(fd);
        return;
    }
    if (std::strcmp(type, "image/png") != 0) {
        writeAll(fd, "прежний текст", std::strlen("прежний текст"));
        close(fd);
        return;
    }
    std::thread([fd, pieces = source->pieces, image = source->image] {
        // The reader's end may be non-blocking; each piece is to go out whole.
        const int flags = fcntl(fd, F_GETFL);
        if (flags >= 0)
            fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        for (long sent = 0; pieces == 0 || sent < pieces; ++sent) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const char* piece = image.constData() + (pieces > 0 ? sent : 0) * long(kPiece);
            const ssize_t written = write(fd, piece, kPiece);
            if (written != ssize_t(kPiece))
                break; // the reader stopped listening
        }
        close(fd);
    }).detach();
}

void onCancelled(void*, zwlr_data_control_source_v1*) {}

/// Owns the clipboard with a source of our own, which answers as the mode says.
int ownRaw(std::shared_ptr<WaylandConnection> connection, RawSource& raw,
           const std::vector<std::string>& types)
{
    static const zwlr_data_control_source_v1_listener listener = {.send = onSend, .cancelled = onCancelled};
    auto* source = zwlr_data_control_manager_v1_create_data_source(connection->dataControlManager());
    zwlr_data_control_source_v1_add_listener(source, &listener, &raw);
    for (const auto& type : types)
        zwlr_data_control_source_v1_offer(source, type.c_str());
    auto* device =
        zwlr_data_control_manager_v1_get_data_device(connection->dataControlManager(), connection->seat());
    zwlr_data_control_device_v1_set_selection(device, source);
    return connection->roundtrip() ? 0 : 1;
}

QByteArray imageBytes(std::size_t size)
{
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    std::uint32_t state = 2463534242u;
    for (auto& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = char(state & 0xff);
    }
    return bytes;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // A reader that stops listening must not end us.
    std::signal(SIGPIPE, SIG_IGN);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (argc < 2 || (mode.rfind("--", 0) == 0 && mode != "--silent" && argc != 3)) {
        std::fprintf(stderr, "usage: wayland_clipboard_owner <text> | --secret <text> | --silent | "
                             "--trickle <pieces>\n");
        return 2;
    }
    auto connection = WaylandConnection::connect();
    auto pasteboard = DataControlPasteboard::create(connection);
    if (!pasteboard) {
        std::fprintf(stderr, "wayland_clipboard_owner: the compositor offers no data-control\n");
        return 1;
    }
    RawSource raw;
    if (mode == "--silent") {
        raw.silent = true;
        if (ownRaw(connection, raw,
                   {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "text/html", "image/png",
                    "application/x-velmora-test"}) != 0)
            return 1;
        std::printf("owned\n");
    } else if (mode == "--trickle") {
        raw.pieces = std::atol(argv[2]);
        raw.image = imageBytes(kPiece * std::size_t(raw.pieces > 0 ? raw.pieces : 1));
        if (ownRaw(connection, raw, {"image/png", "text/plain;charset=utf-8"}) != 0)
            return 1;
        const QByteArray sum =
            QCryptographicHash::hash(raw.pieces > 0 ? raw.image : QByteArray(), QCryptographicHash::Sha1);
        std::printf("owned %s\n", sum.toHex().constData());
    } else if (mode == "--secret") {
        const std::string text = argv[2];
        pasteboard->writeObjects({{{"text/plain;charset=utf-8", text},
                                   {"text/plain", text},
                                   {"x-kde-passwordManagerHint", "secret"}}});
        std::printf("owned\n");
    } else {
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
    }
    std::fflush(stdout);
    return app.exec();
}
