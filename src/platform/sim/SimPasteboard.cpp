/*
 * Keeps the contents as a list of items and logs a copy of that list after each write by this
 * application. Such a write changes the items, raises the count, then records. A copy from another
 * application raises the count without being logged, and it alone can mark the contents as not
 * wholly readable.
 */
#include "SimPasteboard.h"

#include <utility>

namespace velmora::sim {

platform::PasteboardSnapshot SimPasteboard::snapshot()
{
    ++reads_;
    return {items_, readableWhole_};
}

void SimPasteboard::clearContents()
{
    items_.clear();
    ++changeCount_;
    record(Write::Kind::clearContents);
}

void SimPasteboard::setString(const std::string& text)
{
    // Only the first item's plain text is replaced; its other types and any later items stay
    // unless clearContents ran first.
    if (items_.empty())
        items_.emplace_back();
    items_.front()[kPlainTextType] = text;
    ++changeCount_;
    record(Write::Kind::setString);
}

void SimPasteboard::setTransientString(const std::string& text)
{
    if (items_.empty())
        items_.emplace_back();
    items_.front()[kPlainTextType] = text;
    items_.front()[platform::kSecretHintType] = platform::kSecretHintValue;
    ++changeCount_;
    record(Write::Kind::setTransientString);
}

void SimPasteboard::writeObjects(const std::vector<platform::PasteboardItem>& items)
{
    // Appends, so replacing the contents takes a clear first; the pair moves the count by two,
    // e.g. from 1 to 3.
    items_.insert(items_.end(), items.begin(), items.end());
    ++changeCount_;
    record(Write::Kind::writeObjects);
}

void SimPasteboard::copyFromOtherApplication(std::vector<platform::PasteboardItem> items, bool readableWhole)
{
    items_ = std::move(items);
    readableWhole_ = readableWhole;
    ++changeCount_;
}

std::optional<std::string> SimPasteboard::plainText() const
{
    if (items_.empty())
        return std::nullopt;
    auto found = items_.front().find(kPlainTextType);
    if (found == items_.front().end())
        return std::nullopt;
    return found->second;
}

void SimPasteboard::record(Write::Kind kind)
{
    readableWhole_ = true; // our own contents are always readable whole
    writes_.push_back({kind, items_});
}

std::optional<std::string> SimPasteboard::pasteIntoOtherApplication()
{
    // Counted even when there is no plain text to hand over.
    ++textReads_;
    return plainText();
}

} // namespace velmora::sim
