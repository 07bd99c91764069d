#include "platform/linux/qt/QtClipboardPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <algorithm>

namespace velmora::linux_backend {

QtClipboardPasteboard::QtClipboardPasteboard(QObject* parent) : QObject(parent)
{
    connect(QGuiApplication::clipboard(), &QClipboard::changed, this, [this](QClipboard::Mode mode) {
        if (mode == QClipboard::Clipboard)
            ++changeCount_;
    });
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

// What to read of another application's targets, most wanted first: the text, then every
// MIME-named format (rich text, images, file lists). Names without a slash are X's own
// conversions (PIXMAP, TIMESTAMP and the like) that mean nothing once copied.
std::vector<std::string> worthReading(const std::vector<std::string>& targets)
{
    std::vector<std::string> wanted;
    for (const char* text : kTextTargets) {
        if (std::find(targets.begin(), targets.end(), text) != targets.end()) {
            wanted.emplace_back(text);
            break;
        }
    }
    for (const auto& name : targets) {
        if (isTextTarget(name) || name.find('/') == std::string::npos ||
            QtClipboardPasteboard::isPseudoFormat(QString::fromStdString(name)))
            continue;
        if (std::find(wanted.begin(), wanted.end(), name) == wanted.end())
            wanted.push_back(name);
    }
    return wanted;
}

} // namespace

std::vector<platform::PasteboardItem> QtClipboardPasteboard::items()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard->ownsClipboard() && QGuiApplication::platformName() == "xcb") {
        // Another application's clipboard is read on a private connection under one deadline:
        // Qt would wait seconds per format on an owner that converts slowly.
        if (!probe_)
            probe_ = std::make_unique<ClipboardOwnerProbe>();
        const auto snapshot = probe_->read(kOwnerTimeoutMs, worthReading);
        if (snapshot.outcome == ClipboardOwnerProbe::Outcome::noOwner)
            return {};
        platform::PasteboardItem item;
        for (const auto& [name, bytes] : snapshot.data) {
            if (bytes.empty())
                continue;
            if (name == "STRING")
                item["text/plain"] = QString::fromLatin1(QByteArray::fromStdString(bytes)).toStdString();
            else if (isTextTarget(name))
                item["text/plain"] = bytes;
            else
                item[name] = bytes;
        }
        return {item};
    }
    const QMimeData* mime = clipboard->mimeData(QClipboard::Clipboard);
    if (!mime)
        return {};
    const QStringList formats = mime->formats();
    if (formats.isEmpty())
        return {};
    platform::PasteboardItem item;
    for (const QString& format : formats) {
        if (isPseudoFormat(format))
            continue;
        const QByteArray bytes = mime->data(format);
        if (!bytes.isEmpty())
            item[format.toStdString()] = bytes.toStdString();
    }
    return {item};
}

void QtClipboardPasteboard::clearContents()
{
    QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
    ++changeCount_;
}

void QtClipboardPasteboard::setString(const std::string& text)
{
    QGuiApplication::clipboard()->setText(QString::fromStdString(text), QClipboard::Clipboard);
    ++changeCount_;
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
    QGuiApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
    ++changeCount_;
}

} // namespace velmora::linux_backend
