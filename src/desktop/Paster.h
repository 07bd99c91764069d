#pragma once

#include "desktop/PasteChord.h"
#include "platform/Accessibility.h"
#include "platform/KeySynth.h"
#include "platform/MainQueue.h"
#include "platform/Pasteboard.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace velmora::Paster {

/// How long the dictated text stays on the pasteboard before the former contents come back.
inline constexpr double kRestoreDelaySeconds = 0.6;
/// Where the desktop tells when the text is fetched, a paste not fetched by then (a busy
/// program) keeps it up to this long, so that the former contents are not what it pastes.
inline constexpr double kRestoreLimitSeconds = 3.0;
/// How often the pasteboard is asked, meanwhile, whether the text was fetched.
inline constexpr double kFetchCheckSeconds = 0.05;

/// Puts `text` on the pasteboard and posts the paste chord. With `restoreClipboard`, every
/// item and type held before comes back 0.6 s later on `main` (where the desktop tells of
/// fetches and the text has not been fetched by then: once it has, or at the limit), unless
/// someone else wrote to the pasteboard in between; meanwhile the text carries the secret hint, so that
/// clipboard-history programs do not record every dictation. The pending restore keeps the
/// pasteboard alive; it is never cancelled. Checks no permission: without trust the system
/// simply drops the keystroke. Shift+Insert pastes the primary selection, so that chord puts
/// the text there too (and restores it by the same rules). Main thread.
/// Returns false when the former contents could not be read whole, so that the restore will
/// bring back only part of them; true otherwise (and always without `restoreClipboard`).
bool paste(const std::shared_ptr<platform::Pasteboard>& pasteboard, platform::KeySynth& keys,
           platform::MainQueue& main, const std::string& text, bool restoreClipboard,
           PasteChord chord = PasteChord::ctrlV);

/// The same paste with the former contents read by `snapshotAsync`: the text is written and the
/// chord posted once they are in, and then `done` gets what `paste` returns. Every object is
/// kept alive until then.
void pasteAfterSnapshot(const std::shared_ptr<platform::Pasteboard>& pasteboard,
                        std::shared_ptr<platform::KeySynth> keys, std::shared_ptr<platform::MainQueue> main,
                        const std::string& text, bool restoreClipboard, PasteChord chord,
                        std::function<void(bool formerWhole)> done);

/// Posts the chord's key-down then its key-up.
void postChord(platform::KeySynth& keys, PasteChord chord);

/// Posts V down then V up, each carrying exactly the Control flag, whatever is held.
void postCtrlV(platform::KeySynth& keys);

/// The user-perceived character just before the caret (or before the start of the
/// selection) in the focused text element; nothing on any failure. Main thread.
std::optional<std::string> characterBeforeCaret(platform::Accessibility& accessibility);

/// The last extended grapheme cluster of UTF-8 `text`, or nothing when it is empty.
std::optional<std::string> lastGraphemeCluster(const std::string& text);

} // namespace velmora::Paster
