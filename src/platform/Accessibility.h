#pragma once

#include <optional>
#include <string>

namespace velmora::platform {

/// A range in the focused element's text, in the element's own character units.
struct TextRange {
    long location = 0;
    long length = 0;
};

/// Accessibility trust and the focused text element of the frontmost application.
/// Main thread. Every failure (no trust, nothing focused, not a text element) gives nothing;
/// queries never block for long (backends bound them with a short time-out).
class Accessibility {
public:
    virtual ~Accessibility() = default;

    virtual bool isProcessTrusted() = 0;
    /// Asks the system to prompt the user for trust when not yet trusted.
    virtual bool isProcessTrustedWithPrompt() = 0;
    /// Whether the keyboard of other applications can be observed ("Input Monitoring"), on
    /// platforms that can tell; nothing where it cannot be known.
    virtual std::optional<bool> isInputMonitoringGranted() { return std::nullopt; }
    /// Whether the hotkey can reach us at all (by observation or another path); false makes
    /// the status say so instead of "ready".
    virtual bool canSeeHotkey() { return true; }
    /// The selected range (caret = empty selection) of the focused text element.
    virtual std::optional<TextRange> focusedSelectedTextRange() = 0;
    /// The text of the focused element for a range.
    virtual std::optional<std::string> focusedStringForRange(TextRange range) = 0;
};

} // namespace velmora::platform
