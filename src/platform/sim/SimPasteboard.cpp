#include "SimPasteboard.h"

#include <utility>

namespace velmora::sim {

std::vector<platform::PasteboardItem> SimPasteboard::items()
{
    ++reads_;
    return items_;
}

void SimPasteboard::clearContents()
{
    items_.clear();
    ++changeCount_;
    record(Write::Kind::clearContents);
}

void SimPasteboard::setString(const std::string& text)
{
    if (items_.empty())
        items_.emplace_back();
    items_.front()[kPlainTextType] = text;
    ++changeCount_;
    record(Write::Kind::setString);
}

void SimPasteboard::writeObjects(const std::vector<platform::PasteboardItem>& items)
{
    items_.insert(items_.end(), items.begin(), items.end());
    ++changeCount_;
    record(Write::Kind::writeObjects);
}

void SimPasteboard::copyFromOtherApplication(std::vector<platform::PasteboardItem> items)
{
    items_ = std::move(items);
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
    writes_.push_back({kind, items_});
}

} // namespace velmora::sim
