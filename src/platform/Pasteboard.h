#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace velmora::platform {

/// One pasteboard item: type identifier → bytes. Types that yielded no data are absent.
using PasteboardItem = std::map<std::string, std::string>;

/// The system-wide copy-and-paste pasteboard. Main thread only.
/// `changeCount` grows by at least one on every change of ownership, ours or another
/// application's. Failures are silent: reads give nothing, writes are dropped.
class Pasteboard {
public:
    virtual ~Pasteboard() = default;

    /// The current items in order, each with every type that yields data.
    virtual std::vector<PasteboardItem> items() = 0;
    /// Empties the pasteboard and takes ownership.
    virtual void clearContents() = 0;
    /// Writes UTF-8 text as the plain-text type.
    virtual void setString(const std::string& text) = 0;
    virtual long changeCount() = 0;
    /// Writes the items (after `clearContents`).
    virtual void writeObjects(const std::vector<PasteboardItem>& items) = 0;

    /// The desktop's second, selection-driven pasteboard (X11's PRIMARY, pasted by a middle
    /// click and by Shift+Insert in some terminals), with the same operations; none where the
    /// desktop has no such thing.
    virtual std::shared_ptr<Pasteboard> primarySelection() { return nullptr; }
};

} // namespace velmora::platform
