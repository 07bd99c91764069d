#pragma once

#include "platform/Accessibility.h"

#include <functional>
#include <vector>

typedef struct _AtspiAccessible AtspiAccessible;
typedef struct _AtspiEventListener AtspiEventListener;
typedef struct _AtspiEvent AtspiEvent;

namespace velmora::linux_backend {

/// Trust and caret context on this desktop. "Trusted" means the accessibility bus is on
/// (`org.a11y.Status` `IsEnabled`: only then do Qt, Chromium and Electron applications publish
/// their text) and synthetic input can reach other applications (XTest on X11). The focused
/// text element is tracked by an AT-SPI focus listener (dispatched by the GLib main context
/// that Qt's loop runs); a field that had the focus before we started listening is found by a
/// bounded walk of the active window. Queries use a short AT-SPI time-out, so a slow
/// application never stalls the main thread.
class AtspiAccessibility : public platform::Accessibility {
public:
    /// Time-out of one AT-SPI call. The core asks for the range and then the string, each at
    /// most a couple of calls, so the main thread waits well under 100 ms in the worst case.
    static constexpr int kCallTimeoutMs = 20;

    explicit AtspiAccessibility(std::function<bool()> syntheticInputAvailable);
    ~AtspiAccessibility() override;
    AtspiAccessibility(const AtspiAccessibility&) = delete;
    AtspiAccessibility& operator=(const AtspiAccessibility&) = delete;

    bool isProcessTrusted() override;
    /// Switches the accessibility bus on, and keeps it on across sessions through the desktop's
    /// own setting where there is one (`org.gnome.desktop.interface toolkit-accessibility`).
    bool isProcessTrustedWithPrompt() override;
    std::optional<platform::TextRange> focusedSelectedTextRange() override;
    std::optional<std::string> focusedStringForRange(platform::TextRange range) override;

    /// Whether the focused element, or one of its nearest ancestors, has the terminal role.
    bool focusedIsTerminal();

    /// Starts listening for focus changes; false when there is no accessibility bus.
    bool startListening();

    /// The bus's `IsEnabled`; false without a session bus or an accessibility bus.
    static bool busEnabled();
    /// Upper bound of the elements one search for the focused field visits.
    static constexpr int kMaxSearchedElements = 600;
    /// What the session's key paths answer (set by the factory that picked them).
    void setKeyAccess(std::function<std::optional<bool>()> inputMonitoring,
                      std::function<bool()> hotkeyVisible)
    {
        inputMonitoring_ = std::move(inputMonitoring);
        hotkeyVisible_ = std::move(hotkeyVisible);
    }
    std::optional<bool> isInputMonitoringGranted() override
    {
        return inputMonitoring_ ? inputMonitoring_() : std::nullopt;
    }
    bool canSeeHotkey() override { return !hotkeyVisible_ || hotkeyVisible_(); }

private:
    static void onFocusEvent(AtspiEvent* event, void* self);
    AtspiAccessible* focusedText();
    /// Looks for the focused element in the active windows, for a focus given before we listened.
    AtspiAccessible* searchFocused();
    void setFocused(AtspiAccessible* accessible);
    /// Asks a Chromium-based program for its web pages' accessibility tree, once per program;
    /// true when it was asked just now.
    bool wakeWebContent(AtspiAccessible* accessible);

    std::function<bool()> syntheticInputAvailable_;
    std::function<std::optional<bool>()> inputMonitoring_;
    std::function<bool()> hotkeyVisible_;
    AtspiEventListener* listener_ = nullptr;
    AtspiAccessible* focused_ = nullptr;
    std::vector<AtspiAccessible*> wokenApplications_; // held references
    int state_ = 0;                                   // 0 not started, 1 listening, -1 no bus
};

} // namespace velmora::linux_backend
