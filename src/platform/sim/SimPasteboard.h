#pragma once

#include "platform/Pasteboard.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora::sim {

/// An in-memory pasteboard. Every write bumps the change count (the interface promises at
/// least one step per change of ownership), so code that reads the count before its own
/// write is caught. Records what this application did to it.
class SimPasteboard : public platform::Pasteboard {
public:
    /// The type `setString` writes.
    static constexpr const char* kPlainTextType = "text/plain;charset=utf-8";

    struct Write {
        enum class Kind { clearContents, setString, setTransientString, writeObjects };
        Kind kind;
        std::vector<platform::PasteboardItem> items; // what the pasteboard held afterwards
    };

    platform::PasteboardSnapshot snapshot() override;
    void clearContents() override;
    void setString(const std::string& text) override;
    void setTransientString(const std::string& text) override;
    long changeCount() override { return changeCount_; }
    long textReads() override { return tellsReads ? textReads_ : -1; }
    void writeObjects(const std::vector<platform::PasteboardItem>& items) override;
    std::shared_ptr<platform::Pasteboard> primarySelection() override { return primary; }

    // Script
    /// The primary selection; none until the test gives the desktop one.
    std::shared_ptr<SimPasteboard> primary;
    /// Another application copies: its items replace ours and the count moves on. Without
    /// `readableWhole` a snapshot gets the items but reports them incomplete, as for an owner
    /// whose data went past the time or size a snapshot may take.
    void copyFromOtherApplication(std::vector<platform::PasteboardItem> items, bool readableWhole = true);
    /// Whether this desktop tells when other programs fetch our text (off: as on a desktop
    /// that does not).
    bool tellsReads = false;
    /// Another application pastes: it fetches the plain text.
    std::optional<std::string> pasteIntoOtherApplication();

    // Inspection
    const std::vector<platform::PasteboardItem>& contents() const { return items_; }
    /// The first item's plain text, if any.
    std::optional<std::string> plainText() const;
    long currentChangeCount() const { return changeCount_; }
    /// This application's writes, in order.
    const std::vector<Write>& writes() const { return writes_; }
    /// Times a snapshot was taken.
    int reads() const { return reads_; }

private:
    void record(Write::Kind kind);

    std::vector<platform::PasteboardItem> items_;
    std::vector<Write> writes_;
    long changeCount_ = 1;
    int reads_ = 0;
    long textReads_ = 0;
    bool readableWhole_ = true;
};

} // namespace velmora::sim
