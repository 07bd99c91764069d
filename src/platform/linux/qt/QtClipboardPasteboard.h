#pragma once

#include "platform/Pasteboard.h"
#include "platform/SerialQueue.h"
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
    /// The same on the worker, where a wait keeps only the paste: a loaded machine may pause a
    /// large image's sender longer, and a 100 MB one takes seconds to come.
    static constexpr SnapshotLimits kWorkerSnapshotLimits{
        std::chrono::milliseconds(600), std::chrono::milliseconds(10000), std::size_t(128) << 20};

    explicit QtClipboardPasteboard(QObject* parent = nullptr, QClipboard::Mode mode = QClipboard::Clipboard);

    /// Another application's clipboard is read within `kSnapshotLimits`: synchronously, so a
    /// large one keeps the main thread up to the time cap.
    platform::PasteboardSnapshot snapshot() override;
    /// Another application's clipboard is read on a worker thread of its own (with its own
    /// connection), within `kWorkerSnapshotLimits`, and handed back through the event loop; our
    /// own is taken at once from memory.
    void snapshotAsync(std::function<void(platform::PasteboardSnapshot)> done) override;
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
    /// Whether the selection's owner is one of our windows, asked of the server.
    bool ownedNow() const;
    platform::PasteboardSnapshot ownSnapshot() const;

    QClipboard::Mode mode_;
    long changeCount_ = 0;
    std::shared_ptr<long> textReads_ = std::make_shared<long>(0); // shared with the data we own
    std::shared_ptr<QtClipboardPasteboard> primary_;
    std::unique_ptr<ClipboardOwnerProbe> probe_;
    /// The worker's probe and the worker itself; the probe is touched only there.
    std::shared_ptr<ClipboardOwnerProbe> workerProbe_;
    std::shared_ptr<platform::SerialQueue> reader_;
};

} // namespace velmora::linux_backend
