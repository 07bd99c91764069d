#include "Paster.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <functional>
#include <memory>
#include <optional>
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

namespace {

/// The step that brings the former contents back, and whether they were read whole.
struct Replacement {
    std::function<void()> restore;
    bool formerWhole = true;
    std::shared_ptr<platform::Pasteboard> pasteboard;
    long reads = -1; // the fetches of our text counted right after the write; -1: not told
};

/// Whether any of the pasteboards that tell has had its text fetched since the write; nothing
/// when none tells.
std::optional<bool> fetched(const Replacement& clipboard, const Replacement& primary)
{
    std::optional<bool> any;
    for (const Replacement* replaced : {&clipboard, &primary}) {
        if (!replaced->pasteboard || replaced->reads < 0)
            continue;
        any = any.value_or(false) || replaced->pasteboard->textReads() > replaced->reads;
    }
    return any;
}

/// Brings the former contents back once the paste has fetched the text, checking again every
/// little while up to the limit; without word from the desktop, at once.
void restoreWhenFetched(platform::MainQueue& main, std::shared_ptr<Replacement> clipboard,
                        std::shared_ptr<Replacement> primary, double waited)
{
    const auto pending = fetched(*clipboard, *primary);
    if (pending && !*pending && waited + kFetchCheckSeconds <= kRestoreLimitSeconds + 1e-9) {
        main.postDelayed(kFetchCheckSeconds, [&main, clipboard, primary, waited] {
            restoreWhenFetched(main, clipboard, primary, waited + kFetchCheckSeconds);
        });
        return;
    }
    clipboard->restore();
    if (primary->restore)
        primary->restore();
}

/// Writes `text` over what `former` read and returns the step that brings it back, if asked to.
Replacement replaceWithText(const std::shared_ptr<platform::Pasteboard>& pasteboard, const std::string& text,
                            bool restoreClipboard, platform::PasteboardSnapshot former)
{
    pasteboard->clearContents();
    // The text is there only until the restore: clipboard-history programs are asked to skip it.
    if (restoreClipboard)
        pasteboard->setTransientString(text);
    else
        pasteboard->setString(text);
    // Read after our own write, so only a later writer makes it differ.
    const long ticket = pasteboard->changeCount();
    if (!restoreClipboard)
        return {};
    return {[pasteboard, ticket, items = std::move(former.items)] { restore(*pasteboard, ticket, items); },
            former.whole, pasteboard, pasteboard->textReads()};
}

/// Posts the chord and schedules the restore of both pasteboards; whether the former contents
/// were read whole.
bool finish(platform::KeySynth& keys, platform::MainQueue& main, PasteChord chord, bool restoreClipboard,
            Replacement clipboard, Replacement primary)
{
    postChord(keys, chord);
    if (!restoreClipboard)
        return true;
    const bool whole = clipboard.formerWhole && primary.formerWhole;
    // A busy program may fetch the text later than the usual delay: the former contents would
    // be what it pastes.
    main.postDelayed(kRestoreDelaySeconds,
                     [&main, clipboard = std::make_shared<Replacement>(std::move(clipboard)),
                      primary = std::make_shared<Replacement>(std::move(primary))] {
                         restoreWhenFetched(main, clipboard, primary, kRestoreDelaySeconds);
                     });
    return whole;
}

std::shared_ptr<platform::Pasteboard> selectionFor(const std::shared_ptr<platform::Pasteboard>& pasteboard,
                                                   PasteChord chord)
{
    return chord == PasteChord::shiftInsert ? pasteboard->primarySelection() : nullptr;
}

} // namespace

bool paste(const std::shared_ptr<platform::Pasteboard>& pasteboard, platform::KeySynth& keys,
           platform::MainQueue& main, const std::string& text, bool restoreClipboard, PasteChord chord)
{
    if (!pasteboard)
        return true;
    auto clipboard =
        replaceWithText(pasteboard, text, restoreClipboard,
                        restoreClipboard ? pasteboard->snapshot() : platform::PasteboardSnapshot{});
    Replacement primary;
    if (auto selection = selectionFor(pasteboard, chord))
        primary = replaceWithText(selection, text, restoreClipboard,
                                  restoreClipboard ? selection->snapshot() : platform::PasteboardSnapshot{});
    return finish(keys, main, chord, restoreClipboard, std::move(clipboard), std::move(primary));
}

namespace {

/// Reads `pasteboard` by `snapshotAsync` and hands the snapshot on; a copy made elsewhere while it
/// was being read makes it read again (a few times at most), so the newer contents are what
/// comes back.
void readSettled(const std::shared_ptr<platform::Pasteboard>& pasteboard, int attemptsLeft,
                 std::function<void(platform::PasteboardSnapshot)> then)
{
    const long before = pasteboard->changeCount();
    pasteboard->snapshotAsync([pasteboard, before, attemptsLeft,
                               then = std::move(then)](platform::PasteboardSnapshot taken) mutable {
        if (pasteboard->changeCount() != before && attemptsLeft > 1)
            return readSettled(pasteboard, attemptsLeft - 1, std::move(then));
        then(std::move(taken));
    });
}

constexpr int kSnapshotAttempts = 3;

} // namespace

void pasteAfterSnapshot(const std::shared_ptr<platform::Pasteboard>& pasteboard,
                        std::shared_ptr<platform::KeySynth> keys, std::shared_ptr<platform::MainQueue> main,
                        const std::string& text, bool restoreClipboard, PasteChord chord,
                        std::function<void(bool formerWhole)> done)
{
    if (!pasteboard || !restoreClipboard) {
        done(paste(pasteboard, *keys, *main, text, restoreClipboard, chord));
        return;
    }
    auto selection = selectionFor(pasteboard, chord);
    // Both snapshots first, then both writes: as in `paste`, nothing of ours is on either
    // pasteboard while it is read.
    readSettled(pasteboard, kSnapshotAttempts,
                [pasteboard, selection, keys, main, text, chord,
                 done = std::move(done)](platform::PasteboardSnapshot former) mutable {
                    auto write = [pasteboard, selection, keys, main, text, chord, done = std::move(done),
                                  former =
                                      std::move(former)](platform::PasteboardSnapshot formerPrimary) mutable {
                        auto clipboard = replaceWithText(pasteboard, text, true, std::move(former));
                        Replacement primary;
                        if (selection)
                            primary = replaceWithText(selection, text, true, std::move(formerPrimary));
                        done(finish(*keys, *main, chord, true, std::move(clipboard), std::move(primary)));
                    };
                    if (selection)
                        readSettled(selection, kSnapshotAttempts, std::move(write));
                    else
                        write({});
                });
}

void postCtrlV(platform::KeySynth& keys)
{
    postChord(keys, PasteChord::ctrlV);
}

void postChord(platform::KeySynth& keys, PasteChord chord)
{
    // A failed key-down still gets its key-up attempt, so a half-posted chord never leaves a key held.
    for (const auto& event : keyEvents(chord))
        keys.post(event);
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
