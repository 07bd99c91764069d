#pragma once

#include "platform/linux/x11/ClipboardOwnerProbe.h"
#include "platform/Pasteboard.h"

#include <QObject>

#include <memory>

namespace velmora::linux_backend {

/// The X11 CLIPBOARD through QClipboard. X holds one item of many formats, so a snapshot has
/// at most one item. The change count grows on every change of owner (Qt's change signal)
/// and on each of our own writes.
class QtClipboardPasteboard : public QObject, public platform::Pasteboard {
    Q_OBJECT
public:
    /// How long a foreign owner gets to answer before we treat the clipboard as unreadable.
    static constexpr int kOwnerTimeoutMs = 300;

    explicit QtClipboardPasteboard(QObject* parent = nullptr);

    std::vector<platform::PasteboardItem> items() override;
    void clearContents() override;
    void setString(const std::string& text) override;
    long changeCount() override { return changeCount_; }
    void writeObjects(const std::vector<platform::PasteboardItem>& items) override;

    /// Formats never worth copying: X protocol pseudo-targets and Qt's in-process image form.
    static bool isPseudoFormat(const QString& format);

private:
    long changeCount_ = 0;
    std::unique_ptr<ClipboardOwnerProbe> probe_;
};

} // namespace velmora::linux_backend
