#include "Paster.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <utility>
#include <vector>

namespace velmora::Paster {

namespace {

void restore(platform::Pasteboard& pasteboard, long ticket,
             const std::vector<platform::PasteboardItem>& snapshot)
{
    // Someone copied in the meantime: their content wins and ours is dropped.
    if (pasteboard.changeCount() != ticket)
        return;
    pasteboard.clearContents();
    if (snapshot.empty())
        return; // it was empty before, so it stays empty
    pasteboard.writeObjects(snapshot);
}

} // namespace

void paste(const std::shared_ptr<platform::Pasteboard>& pasteboard, platform::KeySynth& keys,
           platform::MainQueue& main, const std::string& text, bool restoreClipboard)
{
    if (!pasteboard)
        return;
    std::vector<platform::PasteboardItem> snapshot;
    if (restoreClipboard)
        snapshot = pasteboard->items();
    pasteboard->clearContents();
    pasteboard->setString(text);
    // Read after our own write, so only a later writer makes it differ.
    const long ticket = pasteboard->changeCount();
    postCommandV(keys);
    if (!restoreClipboard)
        return;
    main.postDelayed(kRestoreDelaySeconds, [pasteboard, ticket, snapshot = std::move(snapshot)] {
        restore(*pasteboard, ticket, snapshot);
    });
}

void postCommandV(platform::KeySynth& keys)
{
    // A failed key-down still gets its key-up attempt, so a half-posted chord never leaves V held.
    keys.post({kVKeyCode, true, kCommandFlag});
    keys.post({kVKeyCode, false, kCommandFlag});
}

std::optional<std::string> characterBeforeCaret(platform::Accessibility& accessibility)
{
    auto selection = accessibility.focusedSelectedTextRange();
    // The selection's length does not matter: the character before its start is the one read.
    if (!selection || selection->location <= 0)
        return std::nullopt;
    auto text = accessibility.focusedStringForRange({selection->location - 1, 1});
    if (!text)
        return std::nullopt;
    return lastGraphemeCluster(*text);
}

std::optional<std::string> lastGraphemeCluster(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> clusters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !clusters)
        return std::nullopt;
    clusters->setText(unicode);
    const int32_t end = clusters->last();
    const int32_t start = clusters->previous();
    if (start == icu::BreakIterator::DONE || start >= end)
        return std::nullopt;
    std::string cluster;
    unicode.tempSubStringBetween(start, end).toUTF8String(cluster);
    return cluster;
}

} // namespace velmora::Paster
