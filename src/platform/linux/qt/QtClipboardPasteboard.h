#pragma once

#include "platform/Pasteboard.h"
#include "platform/linux/x11/ClipboardOwnerProbe.h"

#include <QClipboard>
#include <QObject>

#include <memory>

class QMimeData;

namespace velmora::linux_backend {

/// The X11 CLIPBOARD (or, as the primary selection, PRIMARY) through QClipboard. X holds one
/// item of many formats, so a snapshot has at most one item. The change count grows on every
/// change of owner (Qt's change signal) and on each of our own writes.
class QtClipboardPasteboard : public QObject, public platform::Pasteboard {
    Q_OBJECT
public:
    /// How long and how much a snapshot of another application's clipboard may take.
    static constexpr SnapshotLimits kSnapshotLimits{};

    explicit QtClipboardPasteboard(QObject* parent = nullptr, QClipboard::Mode mode = QClipboard::Clipboard);

    /// Another application's clipboard is read within `kSnapshotLimits`: synchronously, so a
    /// large one keeps the main thread up to the time cap.
    platform::PasteboardSnapshot snapshot() override;
    void clearContents() override;
    void setString(const std::string& text) override;
    void setTransientString(const std::string& text) override;
    long changeCount() override { return changeCount_; }
    /// Counted as the X server hands our text to a requestor (the paste's SelectionRequest).
    long textReads() override { return *textReads_; }
    void writeObjects(const std::vector<platform::PasteboardItem>& items) override;
    /// PRIMARY, where the display has one (X11 does; Qt reports it).
    std::shared_ptr<platform::Pasteboard> primarySelection() override;

    /// Formats never worth copying: X protocol pseudo-targets and Qt's in-process image form.
    static bool isPseudoFormat(const QString& format);

private:
    void write(QMimeData* mime);

    QClipboard::Mode mode_;
    long changeCount_ = 0;
    std::shared_ptr<long> textReads_ = std::make_shared<long>(0); // shared with the data we own
    std::shared_ptr<QtClipboardPasteboard> primary_;
    std::unique_ptr<ClipboardOwnerProbe> probe_;
};

} // namespace velmora::linux_backend
