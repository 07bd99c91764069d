/*
 * Answers accessibility queries from scripted state: a trust flag, which kind of element has the
 * focus, its text and its selection. The focus setters replace that state, and both
 * focused-element queries test trust and focus before they read it. Query counts and requested
 * ranges are kept for inspection.
 */
#include "SimAccessibility.h"

#include <unicode/unistr.h>

#include <utility>

namespace velmora::sim {

bool SimAccessibility::isProcessTrusted()
{
    ++trustQueries_;
    return trusted_;
}

bool SimAccessibility::isProcessTrustedWithPrompt()
{
    ++promptRequests_;
    if (!trusted_ && grantsOnPrompt_)
        trusted_ = true;
    return trusted_;
}

void SimAccessibility::focusText(std::string text, platform::TextRange selection)
{
    focus_ = Focus::text;
    text_ = std::move(text);
    selection_ = selection;
}

void SimAccessibility::focusNonText()
{
    focus_ = Focus::nonText;
    text_.clear();
}

void SimAccessibility::focusNothing()
{
    focus_ = Focus::nothing;
    text_.clear();
}

std::optional<platform::TextRange> SimAccessibility::focusedSelectedTextRange()
{
    if (!trusted_ || focus_ != Focus::text)
        return std::nullopt;
    return selection_;
}

std::optional<std::string> SimAccessibility::focusedStringForRange(platform::TextRange range)
{
    // Recorded before the checks, so refused queries show up in the list too.
    requestedRanges_.push_back(range);
    if (!trusted_ || focus_ != Focus::text || stringFails_)
        return std::nullopt;
    if (stringAnswer_)
        return stringAnswer_;
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text_);
    const long available = unicode.countChar32();
    if (range.location < 0 || range.length < 0 || range.location + range.length > available)
        return std::nullopt;
    // ICU strings index UTF-16 units while ranges count code points. In "aé😀b", range {2, 1} gives
    // start 2 and end 4, the emoji's two units.
    const int32_t start = unicode.moveIndex32(0, static_cast<int32_t>(range.location));
    const int32_t end = unicode.moveIndex32(start, static_cast<int32_t>(range.length));
    std::string result;
    unicode.tempSubStringBetween(start, end).toUTF8String(result);
    return result;
}

} // namespace velmora::sim
