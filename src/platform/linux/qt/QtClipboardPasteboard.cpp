#include "platform/linux/qt/QtClipboardPasteboard.h"

#include "platform/linux/base/ThreadSerialQueue.h"
#include "platform/linux/x11/X11Connection.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QScreen>
#include <X11/Xlib.h>
#include <qpa/qplatformnativeinterface.h>
#include <xcb/xcb.h>

#include <algorithm>

namespace velmora::linux_backend {

QtClipboardPasteboard::QtClipboardPasteboard(QObject* parent, QClipboard::Mode mode)
    : QObject(parent), mode_(mode)
{
    connect(QGuiApplication::clipboard(), &QClipboard::changed, this, [this](QClipboard::Mode changed) {
        if (changed == mode_)
            ++changeCount_;
    });
}

std::shared_ptr<platform::Pasteboard> QtClipboardPasteboard::primarySelection()
{
    if (mode_ != QClipboard::Clipboard || !QGuiApplication::clipboard()->supportsSelection())
        return nullptr;
    if (!primary_)
        primary_ = std::make_shared<QtClipboardPasteboard>(nullptr, QClipboard::Selection);
    return primary_;
}

bool QtClipboardPasteboard::isPseudoFormat(const QString& format)
{
    static const QStringList pseudo{"TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS"};
    return pseudo.contains(format) || format.startsWith("application/x-qt-image");
}

namespace {

// X names plain text several ways; Qt offers all of them again from "text/plain" when the
// snapshot is put back, so one is read: UTF-8 when the owner has it, else Latin-1.
const char* const kTextTargets[] = {"UTF8_STRING", "text/plain;charset=utf-8", "STRING"};

bool isTextTarget(const std::string& name)
{
    return name == "UTF8_STRING" || name == "STRING" || name == "TEXT" || name == "COMPOUND_TEXT" ||
           name.rfind("text/plain", 0) == 0;
}

// What to read of another application's targets, most wanted first: the text, the secret hint
// (small, and a secret must not come back without it), then every MIME-named format (rich text,
// images, file lists). Other names without a slash are X's own conversions (PIXMAP, TIMESTAMP
// and the like) that mean nothing once copied.
std::vector<std::string> worthReading(const std::vector<std::string>& targets)
{
    std::vector<std::string> wanted;
    for (const char* text : kTextTargets) {
        if (std::find(targets.begin(), targets.end(), text) != targets.end()) {
            wanted.emplace_back(text);
            break;
        }
    }
    if (std::find(targets.begin(), targets.end(), platform::kSecretHintType) != targets.end())
        wanted.emplace_back(platform::kSecretHintType);
    for (const auto& name : targets) {
        if (isTextTarget(name) || name == platform::kSecretHintType || name.find('/') == std::string::npos ||
            QtClipboardPasteboard::isPseudoFormat(QString::fromStdString(name)))
            continue;
        if (std::find(wanted.begin(), wanted.end(), name) == wanted.end())
            wanted.push_back(name);
    }
    return wanted;
}

// Whether the server names one of our own windows as the selection's owner. Qt's idea of owning
// it lags behind another application's copy until Qt has handled the SelectionClear that the
// copy brings; asked in that moment, Qt would read the other owner itself, waiting seconds on one
// that does not answer.
bool ownedOnServer(Display* display, const char* selection)
{
    const Window owner = XGetSelectionOwner(display, XInternAtom(display, selection, False));
    if (owner == None)
        return false;
    // Every resource a connection creates carries that connection's base in its high bits.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    const xcb_setup_t* setup = x11 && x11->connection() ? xcb_get_setup(x11->connection()) : nullptr;
    return setup && (owner & ~setup->resource_id_mask) == setup->resource_id_base;
}

// Qt claims the selection with the time of the last X event it has seen. A window of ours rarely
// sees one while another application has the focus, so after a newer copy elsewhere (on GNOME
// every copy in a Wayland window is such a claim by XWayland) the server would refuse the claim
// as out of date and paste what was copied before. Qt asks the server for the time now, first.
void refreshClaimTime()
{
    auto* native = QGuiApplication::platformNativeInterface();
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!native || !screen || !X11Connection::qtDisplay())
        return;
    const auto now = reinterpret_cast<quintptr>(native->nativeResourceForScreen("gettimestamp", screen));
    using SetAppTime = void (*)(QScreen*, xcb_timestamp_t);
    auto set = reinterpret_cast<SetAppTime>(
        reinterpret_cast<void*>(native->nativeResourceFunctionForScreen("setapptime")));
    if (now != 0 && set)
        set(screen, xcb_timestamp_t(now));
}

// Our text as the clipboard holds it, counting how often a requestor fetches it (Qt reads the
// data for each request it serves): the restore waits for the paste to have had it.
class CountedMimeData : public QMimeData {
public:
    explicit CountedMimeData(std::shared_ptr<long> reads) : reads_(std::move(reads)) {}

protected:
    QVariant retrieveData(const QString& format, QMetaType type) const override
    {
        if (format.startsWith(QLatin1String("text/plain")))
            ++*reads_;
        return QMimeData::retrieveData(format, type);
    }

private:
    std::shared_ptr<long> reads_;
};

} // namespace

namespace {

// What the probe read, as a pasteboard item: plain text under one name, the rest as offered.
platform::PasteboardSnapshot fromProbe(const ClipboardOwnerProbe::Snapshot& read)
{
    if (read.outcome == ClipboardOwnerProbe::Outcome::noOwner)
        return {};
    platform::PasteboardItem item;
    for (const auto& [name, bytes] : read.data) {
        if (bytes.empty())
            continue;
        if (name == "STRING")
            item["text/plain"] = QString::fromLatin1(QByteArray::fromStdString(bytes)).toStdString();
        else if (isTextTarget(name))
            item["text/plain"] = bytes;
        else
            item[name] = bytes;
    }
    return {{item}, read.whole};
}

} // namespace

bool QtClipboardPasteboard::ownedNow() const
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    Display* display = X11Connection::qtDisplay();
    return display ? ownedOnServer(display, mode_ == QClipboard::Clipboard ? "CLIPBOARD" : "PRIMARY")
           : mode_ == QClipboard::Clipboard ? clipboard->ownsClipboard()
                                            : clipboard->ownsSelection();
}

platform::PasteboardSnapshot QtClipboardPasteboard::snapshot()
{
    if (!ownedNow() && X11Connection::qtDisplay()) {
        // Another application's clipboard is read on a private connection within limits:
        // Qt would wait seconds per format on an owner that converts slowly.
        if (!probe_)
            probe_ = std::make_unique<ClipboardOwnerProbe>(mode_ == QClipboard::Clipboard ? "CLIPBOARD"
                                                                                          : "PRIMARY");
        return fromProbe(probe_->read(kSnapshotLimits, worthReading));
    }
    return ownSnapshot();
}

void QtClipboardPasteboard::snapshotAsync(std::function<void(platform::PasteboardSnapshot)> done)
{
    if (ownedNow() || !X11Connection::qtDisplay()) {
        done(ownSnapshot());
        return;
    }
    if (!reader_) {
        workerProbe_ =
            std::make_shared<ClipboardOwnerProbe>(mode_ == QClipboard::Clipboard ? "CLIPBOARD" : "PRIMARY");
        reader_ = std::make_shared<ThreadSerialQueue>("velmora-clipboard");
    }
    QPointer<QtClipboardPasteboard> self = this;
    reader_->post([probe = workerProbe_, self, done = std::move(done)] {
        auto taken = std::make_shared<platform::PasteboardSnapshot>(
            fromProbe(probe->read(kWorkerSnapshotLimits, worthReading)));
        // Back on the main thread; a pasteboard gone by then (the application quitting) drops it.
        QMetaObject::invokeMethod(
            qApp,
            [self, done, taken] {
                if (self)
                    done(std::move(*taken));
            },
            Qt::QueuedConnection);
    });
}

platform::PasteboardSnapshot QtClipboardPasteboard::ownSnapshot() const
{
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData(mode_);
    if (!mime)
        return {};
    const QStringList formats = mime->formats();
    if (formats.isEmpty())
        return {};
    platform::PasteboardItem item;
    const long reads = *textReads_; // our own reading is no paste
    for (const QString& format : formats) {
        if (isPseudoFormat(format))
            continue;
        const QByteArray bytes = mime->data(format);
        if (!bytes.isEmpty())
            item[format.toStdString()] = bytes.toStdString();
    }
    *textReads_ = reads;
    return {{item}};
}

void QtClipboardPasteboard::clearContents()
{
    refreshClaimTime();
    QGuiApplication::clipboard()->clear(mode_);
    ++changeCount_;
}

void QtClipboardPasteboard::setString(const std::string& text)
{
    refreshClaimTime();
    QGuiApplication::clipboard()->setText(QString::fromStdString(text), mode_);
    ++changeCount_;
}

void QtClipboardPasteboard::setTransientString(const std::string& text)
{
    auto* mime = new CountedMimeData(textReads_);
    mime->setText(QString::fromStdString(text));
    mime->setData(platform::kSecretHintType, platform::kSecretHintValue);
    write(mime);
}

void QtClipboardPasteboard::writeObjects(const std::vector<platform::PasteboardItem>& items)
{
    if (items.empty())
        return;
    // X11 has a single item: later items only add formats the first one lacks.
    auto* mime = new QMimeData;
    for (const auto& item : items) {
        for (const auto& [type, bytes] : item) {
            const QString format = QString::fromStdString(type);
            if (!mime->hasFormat(format))
                mime->setData(format, QByteArray::fromStdString(bytes));
        }
    }
    write(mime);
}

void QtClipboardPasteboard::write(QMimeData* mime)
{
    refreshClaimTime();
    QGuiApplication::clipboard()->setMimeData(mime, mode_);
    ++changeCount_;
}

} // namespace velmora::linux_backend
