#pragma once

#include "platform/Accessibility.h"

#include <functional>
#include <memory>
#include <vector>

typedef struct _AtspiAccessible AtspiAccessible;
typedef struct _AtspiEventListener AtspiEventListener;
typedef struct _AtspiEvent AtspiEvent;

namespace velmora::linux_backend {

class A11yBusStatus;

/// Trust and caret context on this desktop. "Trusted" means the accessibility bus is on
/// (`org.a11y.Status` `IsEnabled`, followed by its change signal: only then do Qt, Chromium and Electron
/// applications publish their text) and synthetic input can reach other applications (XTest on X11). The
/// focused text element is tracked by an AT-SPI focus listener (dispatched by the GLib main context that Qt's
/// loop runs); a field that had the focus before we started listening is found by a bounded walk of the
/// active window. Queries use a short AT-SPI time-out, so a slow application never stalls the main thread.
///
/// The element must belong to the window that has the keyboard focus now: focus events tell
/// only of toolkits that publish them, so after a switch to a program without accessibility
/// (xterm) the last field of another program is still the one they named. An element of
/// another process than the focused window's (where the session tells it), or one whose window
/// is not the active one, counts as no element at all.
class AtspiAccessibility : public platform::Accessibility {
public:
    /// Time-out of one AT-SPI call. The core asks for the range and then the string, a few calls
    /// once per dictation. On a loaded machine a program busy with the keys just sent (Firefox)
    /// answered later than 20 ms and the leading space was lost; a program that takes longer
    /// than this to answer would not take the paste any sooner either. A call that times out
    /// forgets the element, so a program that does not answer costs one wait, not one per call.
    static constexpr int kCallTimeoutMs = 200;

    explicit AtspiAccessibility(std::function<bool()> syntheticInputAvailable);
    ~AtspiAccessibility() override;
    AtspiAccessibility(const AtspiAccessibility&) = delete;
    AtspiAccessibility& operator=(const AtspiAccessibility&) = delete;

    /// Answers from the bus's last announced state, without a call to the bus.
    bool isProcessTrusted() override;
    /// Asks the accessibility bus to switch on (the answer comes later, by its change signal), and keeps it
    /// on across sessions through the desktop's own setting where there is one (`org.gnome.desktop.interface
    /// toolkit-accessibility`).
    bool isProcessTrustedWithPrompt() override;
    std::optional<platform::TextRange> focusedSelectedTextRange() override;
    std::optional<std::string> focusedStringForRange(platform::TextRange range) override;

    /// Whether the focused element, or one of its nearest ancestors, has the terminal role.
    bool focusedIsTerminal();

    /// Starts listening for focus changes; false when there is no accessibility bus.
    bool startListening();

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
    /// Which process owns the window that has the keyboard focus now; nothing where the session
    /// cannot tell (the element's window must then be the active one).
    void setFocusedWindowProcess(std::function<std::optional<long>()> process)
    {
        focusedWindowProcess_ = std::move(process);
    }

private:
    static void onFocusEvent(AtspiEvent* event, void* self);
    AtspiAccessible* focusedText();
    /// Looks for the focused element in the active windows, for a focus given before we listened.
    /// Looks for the focused element in the active windows (of process `owner` when known), for a
    /// focus given before we listened or one that toolkits did not announce.
    AtspiAccessible* searchFocused(std::optional<long> owner);
    /// Whether the element lives in the window that has the keyboard focus.
    bool inFocusedWindow(AtspiAccessible* accessible, std::optional<long> owner);
    void setFocused(AtspiAccessible* accessible);
    /// Asks a Chromium-based program for its web pages' accessibility tree, once per program;
    /// true when it was asked just now.
    bool wakeWebContent(AtspiAccessible* accessible);

    std::function<bool()> syntheticInputAvailable_;
    std::unique_ptr<A11yBusStatus> busStatus_;
    std::function<std::optional<bool>()> inputMonitoring_;
    std::function<bool()> hotkeyVisible_;
    std::function<std::optional<long>()> focusedWindowProcess_;
    AtspiEventListener* listener_ = nullptr;
    AtspiAccessible* focused_ = nullptr;
    std::vector<AtspiAccessible*> wokenApplications_; // held references
    int state_ = 0;                                   // 0 not started, 1 listening, -1 no bus
};

} // namespace velmora::linux_backend
