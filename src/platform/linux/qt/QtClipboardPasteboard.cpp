#include "platform/linux/qt/QtClipboardPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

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

std::vector<platform::PasteboardItem> QtClipboardPasteboard::items()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard->ownsClipboard() && QGuiApplication::platformName() == "xcb") {
        if (!probe_)
            probe_ = std::make_unique<ClipboardOwnerProbe>();
        const auto answer = probe_->targets(kOwnerTimeoutMs);
        if (answer.outcome == ClipboardOwnerProbe::Outcome::noOwner)
            return {};
        if (answer.outcome == ClipboardOwnerProbe::Outcome::silent)
            return {platform::PasteboardItem{}};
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
