#pragma once

#include "app/DictationMachine.h"
#include "app/FailedRecordings.h"
#include "app/KeySetup.h"
#include "app/MenuModel.h"
#include "app/SettingsStore.h"
#include "app/State.h"
#include "app/TextDelivery.h"
#include "config/AppConfig.h"
#include "config/Error.h"
#include "config/Result.h"
#include "platform/Platform.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

class AudioRecorder;
class HUD;
class HotkeyMonitor;
class SetupWindowController;
class StreamingSession;

/// The dictation controller: start-up, the hold/tap state machine, delivery of the recognised
/// text, the status item and its menu, setup links. Lives for the whole run; everything runs
/// on the main thread and nothing here is locked. Callbacks that can outlive a call hold the
/// controller weakly, so create it with `std::make_shared`.
class AppDelegate : public std::enable_shared_from_this<AppDelegate> {
public:
    explicit AppDelegate(platform::Platform platform);
    ~AppDelegate();

    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // ---- What the controller shows, read-only: the menu, the tests and the other windows ----
    const AppConfig& config() const { return settings_.config(); }
    /// Why the settings file could not be used as it is, if it could not.
    const std::optional<std::string>& configError() const { return settings_.error(); }
    const State& state() const { return machine_.state(); }
    /// Recent phrases, newest first, at most `kHistoryLimit`.
    const std::vector<std::string>& history() const { return delivery_.history(); }
    /// Empty when there is no error.
    const std::string& lastError() const { return lastError_; }
    /// Whether the desktop shows the tray icon. Without one the setup window is the way in: it
    /// offers the menu, and errors also go out as desktop notifications.
    bool trayAvailable() const { return trayAvailable_; }
    /// The service refused the key in use during a dictation: it counts as no usable key (the
    /// status line, the setup window's key step) until a key is accepted.
    bool keyRejected() const { return keySetup_.refused(); }
    /// Audio of the latest dictations whose recognition failed, for "Повторить распознавание".
    const FailedRecordings& failedRecordings() const { return failedRecordings_; }
    /// A recording, or the stream of one, is still open.
    bool capturing() const { return recorder_ != nullptr || stream_ != nullptr; }
    const std::shared_ptr<platform::StatusItem>& statusItem() const { return statusItem_; }
    const std::shared_ptr<HotkeyMonitor>& hotkey() const { return hotkey_; }
    const std::shared_ptr<SetupWindowController>& setup() const { return setup_; }

    static constexpr std::size_t kHistoryLimit = TextDelivery::kHistoryLimit;
    /// The error of a press without an access key.
    static constexpr const char* kNoKeyError = "Нет API-ключа: вставьте ключ в окне настройки";
    /// A recording ends by itself at this length and is recognised: a recording nobody stops
    /// (a forgotten tap, a key binding whose release never comes) must not grow without end.
    /// Ten minutes keep the upload under 20 MB.
    static constexpr double kMaxRecordingSeconds = 600;
    /// A tap-started recording that has heard no speech for this long ends by itself.
    static constexpr double kSilenceSeconds = 30;
    /// Added to the error of a failed recognition whose audio was kept.
    static constexpr const char* kRetryHint = "Запись сохранена: «Повторить распознавание» в меню.";
    static constexpr const char* kRetryTitle = MenuModel::kRetryTitle;

    // ---- Start-up and the dictation state machine ----
    void applicationDidFinishLaunching();
    void requestPermissions();
    /// The tray host appeared or went away.
    void trayAvailabilityChanged(bool available);
    /// The monitor's `onDown`.
    void hotkeyDown();
    /// The monitor's `onUp`.
    void hotkeyUp();
    /// The monitor's `onOtherKey`.
    void otherKey(platform::KeyCode keyCode);
    void startRecording();
    void stopAndTranscribe();
    void cancelRecording();
    /// The streaming session's `onText`: interim text shown by state.
    void interimText(const std::string& text);

    // ---- Kept failed recordings (AppDelegateRetry.cpp; limits in AppDelegateLimits.cpp) ----
    /// Uploads the newest kept recording again; its text goes to the recent phrases and the
    /// clipboard, never into whatever window has the focus by then.
    void retryRecognition();

    // ---- Post-processing and delivery ----
    std::string postProcess(const std::string& text) const;
    void deliver(const std::string& text);
    void showError(const std::string& message);

    // ---- Status item and menu ----
    void updateIcon();
    /// The status menu for the current fields, as `rebuildMenu` installs it.
    platform::Menu buildMenu();
    void rebuildMenu();
    void saveConfig();
    /// Keeps the desktop's new token for the paste keys' consent in the settings. A file that
    /// did not load is left for the user to mend: the token then lasts for this run only.
    void keepRemoteDesktopToken(const std::string& token);
    void openConfig();
    void openSettings(platform::SettingsPane pane);
    void installEditMenu();
    void copyHistory(const platform::MenuItem& item);
    void selectHotkey(const platform::MenuItem& item);
    void selectMode(const platform::MenuItem& item);
    void toggleSetting(const platform::MenuItem& item);
    void showSetup();
    void openConfigAction();
    void reloadConfig();
    void openMicSettings();
    void openAccessibilitySettings();
    void openInputMonitoringSettings();
    void quit();

    // ---- The microphone (AppDelegateMicrophone.cpp) ----
    /// Rebuilds the menu whenever the sound system's list of microphones changes.
    void watchMicrophones();
    void selectMicrophone(const platform::MenuItem& item);

    // ---- Setup link and access key (AppDelegateSetup.cpp) ----
    void applicationOpenURLs(const std::vector<std::string>& urls);
    void handleSetupURL(const std::string& url);
    void applyKey(const std::string& text, bool fromLink);
    /// Puts a well-formed key from a link before the user instead of storing it.
    void offerKey(const std::string& candidate);
    /// The user's answer to the offer: check and store the offered key, or drop it.
    void answerKeyOffer(bool replace);
    void configureSetup();
    /// The service refused the key of a dictation; `shownError` is what the user was told.
    void keyWasRejected(const std::string& shownError);

    /// Title of the configured hotkey kind; an unparsable `hotkey` gives right Alt's title.
    std::string hotkeyTitle() const;
    /// When the hotkey event being handled happened: the monitor's time where the event came
    /// late with one, else now.
    double hotkeyEventTime() const;
    /// Empty while the configured hotkey can serve; otherwise which key to choose instead.
    std::string hotkeyAdvice() const;
    const platform::Platform& platform() const { return platform_; }

private:
    void finishRecording(std::shared_ptr<AudioRecorder> taken, std::shared_ptr<StreamingSession> session,
                         std::uint64_t number);
    void transcribeREST(std::string pcm, bool voiced, std::uint64_t number);
    /// The answer of dictation `number`: delivered when it is the latest one, otherwise only
    /// kept among the recent phrases.
    void deliverAnswer(std::uint64_t number, const std::string& text);
    /// The failure of dictation `number`: shown as any error when it is the latest one,
    /// otherwise only noted in the menu.
    void failAnswer(std::uint64_t number, const std::string& message);
    /// Stops and drops a recording in progress, if any, without a word to the user: the state
    /// is about to become idle and nothing may keep listening behind an idle icon.
    void discardRecording();
    /// Applies `config.hotkey` to the monitor and restarts it.
    void applyHotkeyKind();
    void switchLoginItem();
    /// Points the input at the chosen microphone; false when the chosen one is not plugged in.
    bool selectMicrophoneForRecording();
    /// The input's answer to the start of dictation `number` (or its deadline passing).
    void captureAnswered(std::uint64_t number, const std::optional<Error>& error);
    /// Capture runs: the plaque and the sound tell the user to speak.
    void announceCapture();
    /// After a successful start: tells the user, once, that the default stands in for it.
    void noteMicrophoneFallback(bool chosenPresent);
    /// Schedules the next look at the recording in progress against the recording limits.
    void watchRecording(double delaySeconds);
    /// Ends the recording in progress when it is too long or a tap-started one is silent.
    void checkRecordingLimits(std::uint64_t number);
    /// Keeps audio whose recognition failed; returns the message with the retry hint added.
    std::string keepFailedRecording(FailedRecording recording, const std::string& message);
    void retryAnswered(std::uint64_t id, Result<std::string> result);
    /// The service's answer to the check of `candidate`: stores it unless it was refused.
    void finishKeyCheck(const std::string& candidate, const Result<std::string>& result);
    /// What the menu and the tip show, each question to the desktop asked once.
    StatusSnapshot snapshot();
    MenuActions menuActions();
    /// "Микрофон": the system default first, then each input device by its description.
    std::vector<StatusSnapshot::MicrophoneChoice> microphoneChoices();
    /// The key step's explanation when it is open for a reason other than a first run.
    std::string keyDetail();
    /// Without a tray nobody sees the menu's error lines: each new one goes out once as a
    /// desktop notification.
    void announceErrors();
    /// The plaque and the sound once `text` has gone to the focused application, unless a new
    /// recording has taken the plaque since.
    void announceDelivered(const std::string& text, bool formerKeptWhole);

    platform::Platform platform_;
    SettingsStore settings_;
    DictationMachine machine_;
    TextDelivery delivery_;
    std::shared_ptr<platform::StatusItem> statusItem_;
    std::shared_ptr<HotkeyMonitor> hotkey_;
    std::shared_ptr<HUD> hud_;
    std::shared_ptr<AudioRecorder> recorder_;
    std::shared_ptr<StreamingSession> stream_;
    std::string lastError_;
    bool axTrusted_ = false;
    bool hotkeySeen_ = true;
    std::shared_ptr<platform::RepeatingTimer> permissionTimer_;
    std::shared_ptr<SetupWindowController> setup_;
    bool trayAvailable_ = true;
    KeySetup keySetup_;
    /// The chosen microphone whose absence the plaque has already reported.
    std::optional<std::string> fallbackNoted_;
    FailedRecordings failedRecordings_;
    /// Whether the running recording's start has been announced, and whether its chosen
    /// microphone was present then.
    bool captureAnnounced_ = false;
    bool chosenPresent_ = true;
    /// The pending look at the recording limits.
    std::shared_ptr<platform::WorkItem> limitCheck_;
    /// The kept recording whose retry is on its way, if any.
    std::optional<std::uint64_t> retrying_;
    /// The error lines already announced as notifications (empty: none).
    std::string announcedError_;
    std::string announcedConfigError_;
};

} // namespace velmora
