#pragma once

#include "platform/Accessibility.h"

#include <optional>
#include <string>
#include <vector>

namespace velmora::sim {

/// Scripted Accessibility: trust, and the focused element of the frontmost application.
/// The element's character units are Unicode code points of its UTF-8 text. Without trust
/// every focused-element query gives nothing, as on a real desktop.
class SimAccessibility : public platform::Accessibility {
public:
    bool isProcessTrusted() override;
    bool isProcessTrustedWithPrompt() override;
    std::optional<platform::TextRange> focusedSelectedTextRange() override;
    std::optional<std::string> focusedStringForRange(platform::TextRange range) override;

    // Script
    void setTrusted(bool trusted) { trusted_ = trusted; }
    /// Grants trust the first time the user is prompted (as if they agreed at once).
    void setGrantsOnPrompt(bool grants) { grantsOnPrompt_ = grants; }
    /// A text element holding `text` with the given selection (caret: length 0) has the focus.
    void focusText(std::string text, platform::TextRange selection);
    /// An element without text (a button) has the focus.
    void focusNonText();
    /// Nothing has the focus.
    void focusNothing();
    /// The element answers the range query but not the string-for-range query.
    void setStringForRangeFails(bool fails) { stringFails_ = fails; }
    /// The element answers every string-for-range query with this string.
    void setStringForRangeAnswer(std::optional<std::string> answer) { stringAnswer_ = std::move(answer); }
    /// What the platform says about observing keys (nothing: it cannot tell).
    void setInputMonitoring(std::optional<bool> granted) { inputMonitoring_ = granted; }
    void setHotkeyVisible(bool visible) { hotkeyVisible_ = visible; }
    std::optional<bool> isInputMonitoringGranted() override { return inputMonitoring_; }
    bool canSeeHotkey() override { return hotkeyVisible_; }

    // Inspection
    /// Calls of `isProcessTrustedWithPrompt` (each would show the system's prompt if untrusted).
    int promptRequests() const { return promptRequests_; }
    int trustQueries() const { return trustQueries_; }
    /// Ranges asked for through `focusedStringForRange`, in order.
    const std::vector<platform::TextRange>& requestedRanges() const { return requestedRanges_; }

private:
    enum class Focus { nothing, text, nonText };

    bool trusted_ = false;
    bool grantsOnPrompt_ = false;
    Focus focus_ = Focus::nothing;
    std::string text_;
    platform::TextRange selection_;
    bool stringFails_ = false;
    std::optional<std::string> stringAnswer_;
    std::optional<bool> inputMonitoring_;
    bool hotkeyVisible_ = true;
    int promptRequests_ = 0;
    int trustQueries_ = 0;
    std::vector<platform::TextRange> requestedRanges_;
};

} // namespace velmora::sim
