#pragma once

#include "platform/Accessibility.h"

#include <functional>

typedef struct _AtspiAccessible AtspiAccessible;
typedef struct _AtspiEventListener AtspiEventListener;
typedef struct _AtspiEvent AtspiEvent;

namespace velmora::linux_backend {

/// Trust and caret context on this desktop. "Trusted" means synthetic input can reach other
/// applications, which on X11 is the XTest extension. The focused text element is tracked by
/// an AT-SPI focus listener (dispatched by the GLib main context that Qt's loop runs) and
/// queried with a short AT-SPI time-out, so a slow application never stalls the main thread.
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
    /// Also switches the desktop's accessibility bus on, so applications publish their text.
    bool isProcessTrustedWithPrompt() override;
    std::optional<platform::TextRange> focusedSelectedTextRange() override;
    std::optional<std::string> focusedStringForRange(platform::TextRange range) override;

    /// Starts listening for focus changes; false when there is no accessibility bus.
    bool startListening();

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
    void setFocused(AtspiAccessible* accessible);

    std::function<bool()> syntheticInputAvailable_;
    std::function<std::optional<bool>()> inputMonitoring_;
    std::function<bool()> hotkeyVisible_;
    AtspiEventListener* listener_ = nullptr;
    AtspiAccessible* focused_ = nullptr;
    int state_ = 0; // 0 not started, 1 listening, -1 no bus
};

} // namespace velmora::linux_backend
