#include "onboarding/SetupWindowController.h"

namespace velmora {

SetupWindowController::SetupWindowController(const platform::Platform& platform)
    : model(std::make_shared<SetupModel>(platform.wording.initialSetupHotkeyTitle)),
      mainQueue_(platform.mainQueue), microphone_(platform.microphone),
      accessibility_(platform.accessibility), windowHost_(platform.setupWindowHost),
      application_(platform.application)
{
}

SetupWindowController::~SetupWindowController()
{
    // The ticks would do nothing without us, but a dead timer should not keep waking the loop.
    stopTimer();
}

void SetupWindowController::refresh()
{
    if (statusProvider) {
        auto [hasKey, hotkey] = statusProvider();
        model->setHasKey(hasKey);
        model->setHotkeyTitle(std::move(hotkey));
    }
    if (hotkeyAdviceProvider)
        model->setHotkeyAdvice(hotkeyAdviceProvider());
    if (keyDetailProvider)
        model->setKeyDetail(keyDetailProvider());
    model->setMic(microphone_->access());
    model->setAx(accessibility_->isProcessTrusted());
}

void SetupWindowController::show()
{
    refresh();
    if (!window) {
        auto created = windowHost_->makeSetupWindow(model);
        std::weak_ptr<SetupWindowController> weak = weak_from_this();
        created->setWillCloseHandler([weak] {
            if (auto self = weak.lock())
                self->windowWillClose();
        });
        // Centred once; later showings keep wherever the user moved it.
        created->center();
        window = std::move(created);
    }
    // An accessory application has no Dock icon and would not come forward on its own.
    application_->activateIgnoringOtherApps();
    window->makeKeyAndOrderFront();

    stopTimer(); // never two timers, however often show is called
    std::weak_ptr<SetupWindowController> weak = weak_from_this();
    timer = mainQueue_->scheduleRepeating(kRefreshInterval, [weak] {
        if (auto self = weak.lock())
            self->refresh();
    });
}

void SetupWindowController::windowWillClose()
{
    stopTimer();
}

void SetupWindowController::stopTimer()
{
    if (timer)
        timer->invalidate();
    timer.reset();
}

} // namespace velmora
