#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace velmora::platform {

/// One pasteboard item: type identifier → bytes. Types that yielded no data are absent.
using PasteboardItem = std::map<std::string, std::string>;

/// The type by which a clipboard owner asks clipboard-history programs not to record its data
/// (password managers and wallets offer it with the value "secret"). It travels with the rest of
/// a snapshot, so a restored secret keeps its mark.
inline constexpr const char* kSecretHintType = "x-kde-passwordManagerHint";
inline constexpr const char* kSecretHintValue = "secret";

/// What a read of the pasteboard got.
struct PasteboardSnapshot {
    /// The items in order, each with every type that yielded data.
    std::vector<PasteboardItem> items;
    /// False when another application's data could not all be taken: it stopped answering, or
    /// went past the time or size a snapshot may take. `items` then holds what did arrive.
    bool whole = true;
};

/// The system-wide copy-and-paste pasteboard. Main thread only.
/// `changeCount` grows by at least one on every change of ownership, ours or another
/// application's. Failures are silent: reads give nothing, writes are dropped.
class Pasteboard {
public:
    virtual ~Pasteboard() = default;

    /// The current items, and whether they could be read whole.
    virtual PasteboardSnapshot snapshot() = 0;
    /// The same snapshot, handed to `done` on the main thread: here at once; later where another
    /// application's data is read on a worker, so that a slow or large one does not keep the main
    /// thread. Nothing written to the pasteboard meanwhile is in it.
    virtual void snapshotAsync(std::function<void(PasteboardSnapshot)> done) { done(snapshot()); }
    /// The current items in order, each with every type that yields data.
    std::vector<PasteboardItem> items() { return snapshot().items; }
    /// Empties the pasteboard and takes ownership.
    virtual void clearContents() = 0;
    /// Writes UTF-8 text as the plain-text type.
    virtual void setString(const std::string& text) = 0;
    /// Writes UTF-8 text as the plain-text type, marked with the secret hint: it is there only
    /// for a moment, and clipboard-history programs should not record it.
    virtual void setTransientString(const std::string& text) = 0;
    virtual long changeCount() = 0;
    /// How many times other programs have fetched the text this application wrote (a paste
    /// fetches it); -1 where the desktop does not tell.
    virtual long textReads() { return -1; }
    /// Writes the items (after `clearContents`).
    virtual void writeObjects(const std::vector<PasteboardItem>& items) = 0;

    /// The desktop's second, selection-driven pasteboard (X11's PRIMARY, pasted by a middle
    /// click and by Shift+Insert in some terminals), with the same operations; none where the
    /// desktop has no such thing.
    virtual std::shared_ptr<Pasteboard> primarySelection() { return nullptr; }
};

} // namespace velmora::platform
