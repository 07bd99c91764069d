#pragma once

#include "platform/Pasteboard.h"
#include "platform/linux/x11/ClipboardOwnerProbe.h"

#include <QClipboard>
#include <QObject>

#include <memory>

namespace velmora::linux_backend {

/// The X11 CLIPBOARD (or, as the primary selection, PRIMARY) through QClipboard. X holds one
/// item of many formats, so a snapshot has at most one item. The change count grows on every
/// change of owner (Qt's change signal) and on each of our own writes.
class QtClipboardPasteboard : public QObject, public platform::Pasteboard {
    Q_OBJECT
public:
    /// How long a foreign owner gets to answer before we treat the clipboard as unreadable.
    static constexpr int kOwnerTimeoutMs = 300;

    explicit QtClipboardPasteboard(QObject* parent = nullptr, QClipboard::Mode mode = QClipboard::Clipboard);

    std::vector<platform::PasteboardItem> items() override;
    void clearContents() override;
    void setString(const std::string& text) override;
    long changeCount() override { return changeCount_; }
    void writeObjects(const std::vector<platform::PasteboardItem>& items) override;
    /// PRIMARY, where the display has one (X11 does; Qt reports it).
    std::shared_ptr<platform::Pasteboard> primarySelection() override;

    /// Formats never worth copying: X protocol pseudo-targets and Qt's in-process image form.
    static bool isPseudoFormat(const QString& format);

private:
    QClipboard::Mode mode_;
    long changeCount_ = 0;
    std::shared_ptr<QtClipboardPasteboard> primary_;
    std::unique_ptr<ClipboardOwnerProbe> probe_;
};

} // namespace velmora::linux_backend
