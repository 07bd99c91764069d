#pragma once

#include "onboarding/SetupModel.h"
#include "platform/Platform.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace velmora {

/// Owns the setup model and, after the first `show`, the setup window; keeps the shown status
/// fresh with a 1-second refresh while the window is open. Main thread only.
/// Create it with `std::make_shared`: the timer and the window's close handler hold it weakly.
class SetupWindowController : public std::enable_shared_from_this<SetupWindowController> {
public:
    explicit SetupWindowController(const platform::Platform& platform);
    ~SetupWindowController();

    SetupWindowController(const SetupWindowController&) = delete;
    SetupWindowController& operator=(const SetupWindowController&) = delete;

    /// Never replaced.
    std::shared_ptr<SetupModel> model;
    /// Created at the first `show` and kept afterwards, also while closed.
    std::shared_ptr<platform::SetupWindow> window;
    /// Present only between `show` and the window closing.
    std::shared_ptr<platform::RepeatingTimer> timer;
    /// Returns (hasKey, hotkey title); installed by the dictation controller.
    std::function<std::pair<bool, std::string>()> statusProvider;
    /// Returns which key to choose when the configured one cannot serve (empty when it can).
    std::function<std::string()> hotkeyAdviceProvider;
    /// Returns why the key step is open when it is not a first run (empty otherwise).
    std::function<std::string()> keyDetailProvider;

    /// Re-reads key status, hotkey title, microphone status and Accessibility trust into the model.
    void refresh();
    /// Refreshes, creates the window on first use, brings it to the front and (re)starts the timer.
    void show();
    /// The window is about to close: stops the refresh timer.
    void windowWillClose();

    static constexpr double kRefreshInterval = 1.0;

private:
    void stopTimer();

    std::shared_ptr<platform::MainQueue> mainQueue_;
    std::shared_ptr<platform::Microphone> microphone_;
    std::shared_ptr<platform::Accessibility> accessibility_;
    std::shared_ptr<platform::SetupWindowHost> windowHost_;
    std::shared_ptr<platform::Application> application_;
};

} // namespace velmora
