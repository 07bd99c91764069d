// Hold, tap, cancel and stream: the dictation state machine driven through the hotkey, the
// microphone and the service, on virtual time.

#include "ControllerHarness.h"
#include "onboarding/SetupWindowController.h"
#include "support/TestName.h"

#include "audio/AudioRecorder.h"

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::testing;
using platform::HudColor;
using Kind = State::Kind;

namespace {

const std::string kPlain = sim::SimPasteboard::kPlainTextType;

// What the user had copied before dictating: rich and plain text plus an image.
const std::vector<platform::PasteboardItem> kUserClipboard{
    {{"text/html", "<i>моё</i>"}, {kPlain, "моё"}},
    {{"image/png", std::string("\x89PNG\0\x01", 6)}},
};

// Tap-to-toggle keeps its default here, which is on: the tap test relies on it, and the short-tap
// test has to switch it off explicitly. In batch mode the first request goes out only after the
// recording has ended.
AppConfig batchConfig()
{
    AppConfig config;
    config.apiKey = kKey;
    config.mode = "batch";
    return config;
}

class Dictation : public ControllerHarness {};

TEST_F(Dictation, HoldSpeakReleaseInBatchModePastesTheTextAndRestoresTheClipboard)
{
    launchReady(batchConfig());
    // Two items, one of them with two types, make the later comparison show that the whole
    // clipboard comes back and not just its plain text.
    sim.pasteboard->copyFromOtherApplication(kUserClipboard);

    pressHotkey();
    EXPECT_EQ(app->state().kind, Kind::holding);
    EXPECT_EQ(icon(), "recording");
    EXPECT_EQ(hudText(), "Слушаю…");
    EXPECT_EQ(sim.hudPanel->dotColor(), HudColor::white);
    EXPECT_EQ(sim.sound->played, std::vector<std::string>{"recordingStarted"});

    speak(1.0);
    advance(1.0);
    releaseHotkey();
    EXPECT_EQ(app->state().kind, Kind::processing);
    EXPECT_EQ(icon(), "working");
    EXPECT_EQ(hudText(), "Распознаю…");
    EXPECT_EQ(sim.hudPanel->dotColor(), HudColor::systemGray);

    // Audio captured during the 0.2 s tail still belongs to the utterance.
    speak(0.1);
    // The two waits, 0.19 s and 0.01 s, bracket the 0.2 s tail from both sides: just before its
    // end the microphone is open and nothing is sent, at its end the microphone closes and the
    // upload starts.
    advance(0.19);
    EXPECT_EQ(sim.httpClient->requests().size(), 0u);
    EXPECT_TRUE(sim.audioInput->running());
    advance(0.01);
    EXPECT_FALSE(sim.audioInput->running());
    ASSERT_EQ(sim.httpClient->requests().size(), 1u);
    // The size limit checked below depends on the tail. The 1.0 s spoken before the release is
    // 32000 bytes of PCM (16000 samples of 2 bytes), so a limit of 33000 lies above what that part
    // alone would give.
    const auto request = sim.httpClient->requests()[0];
    EXPECT_EQ(request.method, "POST");
    // 1.1 s at 16 kHz, 16-bit: about 35 kB of PCM inside the WAV.
    EXPECT_GT(request.body.size(), 33000u);

    // The answer carries outer spaces, a double line break and a trailing space on purpose.
    // Delivery trims the ends and turns each inner run of whitespace into one space, and the same
    // cleaned text reaches the clipboard, the HUD and the history.
    answerBatch(recognised("  привет\n\nмир "));
    EXPECT_EQ(app->state().kind, Kind::idle);
    EXPECT_EQ(icon(), "idle");
    EXPECT_EQ(sim.pasteboard->plainText(), "привет мир");
    EXPECT_EQ(pasteChords(), 1u);
    EXPECT_EQ(sim.keySynth->posted().size(), 2u);
    EXPECT_EQ(hudText(), "привет мир");
    EXPECT_EQ(sim.sound->played, (std::vector<std::string>{"recordingStarted", "delivered"}));
    EXPECT_EQ(app->history(), std::vector<std::string>{"привет мир"});

    // Times from here on count from delivery. At 0.55 s the dictated text is still on the
    // clipboard for the pasting program to read, at 0.60 s the user's contents are back, and at
    // 0.55 + 0.05 + 0.9 = 1.5 s the HUD closes.
    advance(0.55);
    EXPECT_EQ(sim.pasteboard->plainText(), "привет мир");
    EXPECT_TRUE(sim.hudPanel->visible());
    advance(0.05);
    EXPECT_EQ(sim.pasteboard->contents(), kUserClipboard);
    advance(0.9);
    EXPECT_FALSE(sim.hudPanel->visible()); // delivered text stays 1.5 s
}

TEST_F(Dictation, TapToToggleRecordsUntilTheNextPress)
{
    launchReady(batchConfig());
    pressHotkey();
    // 0.2 s is below the 0.35 s tap limit, so the release leaves the recording running and changes
    // the state to toggled instead of processing.
    advance(0.2);
    releaseHotkey();
    EXPECT_EQ(app->state().kind, Kind::toggled);
    EXPECT_EQ(icon(), "recording");
    EXPECT_EQ(hudText(), "Слушаю. Нажмите Правый Option ⌥ ещё раз, чтобы закончить");
    speak(1.0);
    typeKey(kLetterA); // typing while toggled goes on recording
    advance(3);
    EXPECT_EQ(app->state().kind, Kind::toggled);
    EXPECT_TRUE(sim.hudPanel->visible()); // the prompt stays until replaced

    pressHotkey();
    EXPECT_EQ(app->state().kind, Kind::processing);
    releaseHotkey(); // the release after the second press changes nothing
    EXPECT_EQ(app->state().kind, Kind::processing);
    // Stopping by a second press has the same 0.2 s tail as letting go of a hold. The request
    // exists only after it, so answering any earlier would find nothing to answer.
    advance(0.2);
    answerBatch(recognised("готово"));
    EXPECT_EQ(sim.pasteboard->plainText(), "готово");
    EXPECT_EQ(app->state().kind, Kind::idle);
}

TEST_F(Dictation, TheTapPromptNamesTheWordingOfThePlatform)
{
    // Index 3 is the title shown for the "rightControl" setting chosen below. The two belong
    // together: with another hotkey in the config the replaced title would not appear in the
    // prompt.
    sim.wording.hotkeyTitles[3] = "Правый Ctrl";
    auto config = batchConfig();
    config.hotkey = "rightControl";
    launchReady(config);
    pressHotkey();
    releaseHotkey();
    EXPECT_EQ(hudText(), "Слушаю. Нажмите Правый Ctrl ещё раз, чтобы закончить");
}

TEST_F(Dictation, AHoldOfExactlyTheTapLimitStopsTheRecording)
{
    launchReady(batchConfig());
    pressHotkey();
    // The limit itself already counts as a hold: only a release strictly earlier than 0.35 s is a
    // tap. The value is exact on purpose, as a longer wait would not tell the two comparisons
    // apart.
    advance(0.35);
    releaseHotkey();
    EXPECT_EQ(app->state().kind, Kind::processing);
}

TEST_F(Dictation, WithoutTapToToggleAShortTapIsTooShortToSend)
{
    auto config = batchConfig();
    config.tapToToggle = false;
    launchReady(config);
    pressHotkey();
    // Only 0.1 s of sound is recorded and none is added in the tail. The release still goes
    // through processing and the full tail; the recording is judged too short only after that,
    // which is why the state returns to idle without a request.
    speak(0.1);
    advance(0.1);
    releaseHotkey();
    EXPECT_EQ(app->state().kind, Kind::processing);
    advance(0.2);
    EXPECT_EQ(sim.httpClient->requests().size(), 0u);
    EXPECT_EQ(app->state().kind, Kind::idle);
    EXPECT_EQ(hudText(), "Речь не распознана");
    EXPECT_EQ(sim.hudPanel->dotColor(), HudColor::systemGray);
    EXPECT_TRUE(app->history().empty());
    EXPECT_EQ(sim.sound->played, std::vector<std::string>{"recordingStarted"});
    // 1.19 + 0.01 = 1.2 s is how long this notice stays, shorter than the 1.5 s of a delivered
    // text.
    advance(1.19);
    EXPECT_TRUE(sim.hudPanel->visible());
    advance(0.01);
    EXPECT_FALSE(sim.hudPanel->visible());
}

TEST_F(Dictation, SilenceIsNotSent)
{
    launchReady(batchConfig());
    pressHotkey();
    // The length is the same as in the dictations that are sent, so only the low volume can be the
    // reason that no request follows.
    speak(1.0, /*loud=*/false);
    advance(1.0);
    releaseHotkey();
    advance(0.2);
    EXPECT_EQ(sim.httpClient->requests().size(), 0u);
    EXPECT_EQ(hudText(), "Речь не распознана");
}

struct CancelCase {
    const char* name;
    bool toggle;           // reach `toggled` by a short tap first
    double delayBeforeKey; // seconds after the start (or after the tap)
    std::uint16_t key;
    bool cancels;
};
// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of CancelCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const CancelCase& c, std::ostream* os)
{
    velmora::testing::printCase(c, os);
}

class Cancelling : public ControllerHarness, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(Cancelling, DiscardsTheRecordingOnlyWhenItShould)
{
    const auto& c = GetParam();
    launchReady(batchConfig());
    pressHotkey();
    if (c.toggle) {
        advance(0.1);
        releaseHotkey();
        ASSERT_EQ(app->state().kind, Kind::toggled);
    }
    speak(0.5);
    advance(c.delayBeforeKey);
    typeKey(c.key);

    // Rows that must not cancel end here. The state is compared with idle only, because it is
    // holding in some of these rows and toggled in another.
    if (!c.cancels) {
        EXPECT_NE(app->state().kind, Kind::idle);
        EXPECT_TRUE(sim.audioInput->running());
        return;
    }
    EXPECT_EQ(app->state().kind, Kind::idle);
    EXPECT_FALSE(sim.audioInput->running());
    EXPECT_EQ(icon(), "idle");
    EXPECT_EQ(hudText(), "Отменено");
    EXPECT_EQ(sim.hudPanel->dotColor(), HudColor::systemGray);
    EXPECT_EQ(sim.sound->played, std::vector<std::string>{"recordingStarted"}); // no sound on cancel
    // The release that follows changes nothing and nothing is sent.
    releaseHotkey();
    // 0.79 + 0.01 = 0.8 s is the lifetime of the cancel notice. The wait also outlasts the 0.2 s
    // tail, so a recording that had been stopped instead of discarded would have produced its
    // request by the final check.
    advance(0.79);
    EXPECT_TRUE(sim.hudPanel->visible());
    advance(0.01);
    EXPECT_FALSE(sim.hudPanel->visible());
    EXPECT_EQ(app->state().kind, Kind::idle);
    EXPECT_EQ(sim.httpClient->requests().size(), 0u);
}

// The names go to GoogleTest unchanged, so they may contain only letters, digits and underscores
// and must differ from each other. The row at 0.35 s pins the boundary: at exactly the limit a
// letter no longer cancels, just as a release at that moment is no longer a tap.
INSTANTIATE_TEST_SUITE_P(Keys, Cancelling,
                         ::testing::Values(CancelCase{"EarlyLetterWhileHolding", false, 0.1, kLetterA, true},
                                           CancelCase{"LateLetterWhileHolding", false, 2.0, kLetterA, false},
                                           CancelCase{"LetterAtTheTapLimit", false, 0.35, kLetterA, false},
                                           CancelCase{"LateEscapeWhileHolding", false, 2.0, kEscape, true},
                                           CancelCase{"LetterWhileToggled", true, 0.0, kLetterA, false},
                                           CancelCase{"EscapeWhileToggled", true, 1.0, kEscape, true}),
                         [](const auto& instance) { return std::string(instance.param.name); });

TEST_F(Dictation, KeysWhileProcessingAreIgnoredAndTheNextPressWorksAfterDelivery)
{
    launchReady(batchConfig());
    holdSpeakRelease(1.0);
    ASSERT_EQ(app->state().kind, Kind::processing);

    // Neither a new press nor Escape touches a dictation whose answer is awaited: the state stays
    // and the request count remains 1, so no second recording runs beside the first.
    pressHotkey();
    typeKey(kEscape);
    releaseHotkey();
    EXPECT_EQ(app->state().kind, Kind::processing);
    EXPECT_EQ(sim.httpClient->requests().size(), 1u);

    answerBatch(recognised("первая"));
    dictateBatch("вторая");
    // The history lists the newest text first.
    EXPECT_EQ(app->history(), (std::vector<std::string>{"вторая", "первая"}));
}

TEST_F(Dictation, StreamModeShowsInterimTextAndDeliversTheFinalText)
{
    launchReady();
    pressHotkey();
    // The socket opens on the press itself, before any sound, which lets the service be contacted
    // while the user is already speaking.
    ASSERT_TRUE(socket());
    speak(0.5);
    serviceSays({{"type", "ready"}});
    serviceSays({{"type", "partial"}, {"text", "привет"}});
    EXPECT_EQ(hudText(), "привет");
    EXPECT_EQ(sim.hudPanel->dotColor(), HudColor::white);

    speak(0.5);
    advance(1.0);
    releaseHotkey();
    EXPECT_EQ(hudText(), "Распознаю…");
    // An interim text that arrives after the release replaces the "Распознаю…" message again. The
    // dot is now grey instead of white, which is what tells the user that recording is over.
    serviceSays({{"type", "partial"}, {"text", "привет мир"}});
    EXPECT_EQ(hudText(), "привет мир");
    EXPECT_EQ(sim.hudPanel->dotColor(), HudColor::systemGray);

    advance(0.2); // the tail is over: stop goes out
    const auto sent = socket()->sent();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().data, R"({"type":"stop"})");
    serviceSays({{"type", "final"}, {"text", "привет мир"}});
    advance(0.1);

    EXPECT_EQ(app->state().kind, Kind::idle);
    EXPECT_EQ(sim.pasteboard->plainText(), "привет мир");
    EXPECT_EQ(pasteChords(), 1u);
    EXPECT_EQ(sim.httpClient->requests().size(), 0u);
    // A late word after the dictation has ended is not shown.
    app->interimText("поздно");
    EXPECT_EQ(hudText(), "привет мир");
}

TEST_F(Dictation, StreamWithAnEmptyFinalFallsBackToTheBatchRequestWithTheSamePcm)
{
    launchReady();
    pressHotkey();
    serviceSays({{"type", "ready"}});
    speak(1.0);
    advance(1.0);
    releaseHotkey();
    speak(0.1); // tail audio streams as well
    advance(0.2);
    // A final text made only of spaces counts as empty and triggers the fallback; otherwise blank
    // text would be delivered and the spoken words lost.
    serviceSays({{"type", "final"}, {"text", "  "}});
    advance(0.1);
    ASSERT_EQ(sim.httpClient->requests().size(), 1u);

    // Binary frames hold the audio and are joined in the order they were sent; text frames such as
    // the stop message are left out, since they would break the match with the uploaded PCM.
    std::string streamed;
    for (const auto& frame : socket()->sent())
        if (frame.kind == platform::WebSocketMessage::Kind::binary)
            streamed += frame.data;
    // An empty string is found in every body, so the search below means something only if enough
    // audio was streamed. 12800 bytes are 0.4 s at 16 kHz and 16 bits, well under the 1.1 s spoken
    // here.
    ASSERT_GT(streamed.size(), 12800u);
    const std::string body = sim.httpClient->requests()[0].body; // a copy: requests() returns one
    EXPECT_NE(body.find(streamed), std::string::npos) << "the batch request carries the streamed audio";

    answerBatch(recognised("из запасного пути"));
    EXPECT_EQ(sim.pasteboard->plainText(), "из запасного пути");
}

TEST_F(Dictation, StreamModeWithoutASessionRecordsAndUsesTheBatchRequest)
{
    sim.webSockets->refuseAddresses(true);
    launchReady();
    dictateBatch("без потока");
    EXPECT_EQ(sim.pasteboard->plainText(), "без потока");
}

TEST_F(Dictation, OnlyExactlyStreamSelectsStreaming)
{
    auto config = readyConfig();
    // The mode is compared with regard to case: a capital letter is enough to make the value
    // something other than "stream", and the press then opens no socket.
    config.mode = "Stream";
    launchReady(config);
    pressHotkey();
    EXPECT_TRUE(sim.webSockets->urls().empty());
}

// Without a key a press leads to the setup window's key field, never to a raw settings file in
// whatever program handles JSON.
TEST_F(Dictation, WithoutAKeyEveryPressReportsItAndOpensTheSetupWindowAtTheKeyStep)
{
    grantEverything();
    launch(AppConfig{});
    advance(1.2); // the launch check shows the window; the user closes it
    ASSERT_TRUE(sim.setupWindowHost->last());
    sim.setupWindowHost->last()->userClose();
    // The first press has to bring back a window the user closed, the second finds it already
    // open. Both must end with the same single window, which the count after the loop checks.
    for (int press = 1; press <= 2; ++press) {
        pressHotkey();
        releaseHotkey();
        EXPECT_EQ(app->state().kind, Kind::idle);
        EXPECT_EQ(app->lastError(), "Нет API-ключа: вставьте ключ в окне настройки");
        EXPECT_EQ(hudText(), "Нет API-ключа: вставьте ключ в окне настройки");
        EXPECT_EQ(icon(), "failed");
        EXPECT_TRUE(sim.setupWindowHost->last()->visible);
        EXPECT_FALSE(app->setup()->model->hasKey()) << "the key step is the open one";
    }
    EXPECT_EQ(sim.setupWindowHost->windows.size(), 1u);
    EXPECT_TRUE(sim.workspace->openedFiles.empty()) << "no other program is started";
    EXPECT_FALSE(sim.audioInput->running());
    EXPECT_TRUE(sim.sound->played.empty());
}

TEST_F(Dictation, WithoutMicrophonePermissionAccessIsRequestedAndTheErrorShown)
{
    // Permissions are set one by one here because the microphone alone must be missing; with
    // accessibility missing as well, the error could come from that instead.
    sim.accessibility->setTrusted(true);
    sim.microphone->setStatus(platform::MicrophoneAccess::denied);
    launch(readyConfig());
    pressHotkey();
    EXPECT_EQ(sim.microphone->requestCount(), 1);
    EXPECT_EQ(app->state().kind, Kind::idle);
    EXPECT_EQ(app->lastError(),
              "Нет доступа к микрофону: Системные настройки → Конфиденциальность → Микрофон");
    EXPECT_FALSE(sim.audioInput->running());
    sim.microphone->answer(false); // the answer is ignored
    advance(0);
    EXPECT_EQ(app->state().kind, Kind::idle);
}

TEST_F(Dictation, ARecorderThatCannotStartCancelsTheSessionAndReportsTheMicrophone)
{
    // In stream mode the socket is opened before the recorder reports its failure, so the failed
    // start must also close it. Code 1000 is the normal closure of the WebSocket protocol. The
    // start sound is not played, as it would promise a recording that never began.
    sim.audioInput->setStartError(platform::PlatformError{"SimAudio", 5, "Устройство занято"});
    launchReady();
    pressHotkey();
    advance(0);
    EXPECT_EQ(app->state().kind, Kind::idle);
    EXPECT_EQ(app->lastError(), "Микрофон: Устройство занято");
    EXPECT_EQ(icon(), "failed");
    EXPECT_TRUE(sim.sound->played.empty());
    ASSERT_TRUE(socket());
    EXPECT_EQ(socket()->cancelCodes(), std::vector<int>{1000});
}

TEST_F(Dictation, NoInputDeviceIsReportedWithTheRecordersMessage)
{
    sim.audioInput->setInputFormat({});
    launchReady(batchConfig());
    pressHotkey();
    EXPECT_EQ(app->lastError(), "Микрофон: Нет входного аудиоустройства");
}

TEST_F(Dictation, ASuccessfulStartClearsThePreviousError)
{
    launchReady(batchConfig());
    app->showError("старая ошибка");
    EXPECT_EQ(icon(), "failed");
    pressHotkey();
    EXPECT_EQ(app->lastError(), "");
    EXPECT_EQ(icon(), "recording");
    speak(1.0);
    advance(1.0);
    releaseHotkey();
    advance(0.2);
    answerBatch(recognised("ок"));
    EXPECT_EQ(icon(), "idle");
    EXPECT_EQ(menuText().find("Ошибка"), std::string::npos);
}

TEST_F(Dictation, AnErrorWhileRecordingStopsTheMicrophone)
{
    launchReady();
    pressHotkey();
    ASSERT_TRUE(sim.audioInput->running());
    // The error has nothing to do with the dictation, yet it ends it: the state becomes idle, and
    // both the microphone and the socket are closed.
    app->showError("Ссылка установки повреждена: в ней нет ключа");
    advance(0);
    EXPECT_EQ(app->state().kind, Kind::idle);
    EXPECT_FALSE(sim.audioInput->running());
    EXPECT_EQ(socket()->cancelCodes(), std::vector<int>{1000});
    releaseHotkey();
    EXPECT_EQ(app->state().kind, Kind::idle);

    // A complete second dictation shows that the aborted one left nothing behind; its answers must
    // go through a new socket, as the earlier one has been cancelled.
    pressHotkey();
    serviceSays({{"type", "ready"}});
    speak(1.0);
    advance(1.0);
    releaseHotkey();
    advance(0.2);
    serviceSays({{"type", "final"}, {"text", "снова"}});
    advance(0.1);
    EXPECT_EQ(sim.pasteboard->plainText(), "снова");
}

TEST_F(Dictation, NothingHappensWhenTheControllerIsGoneBeforeTheAnswer)
{
    launchReady(batchConfig());
    holdSpeakRelease(1.0);
    ASSERT_EQ(sim.httpClient->pendingCount(), 1u);
    // The weak pointer shows that the test held the last owning reference. If the pending
    // request's callback owned the controller, it would outlive the reset and still paste the
    // answer.
    std::weak_ptr<AppDelegate> weak = app;
    app.reset();
    EXPECT_TRUE(weak.expired());
    ASSERT_TRUE(sim.httpClient->respond(recognised("никому")));
    advance(5);
    EXPECT_EQ(sim.pasteboard->plainText(), std::nullopt);
    EXPECT_EQ(pasteChords(), 0u);
}

TEST_F(Dictation, AGoneControllerLeavesTheMicrophoneClosed)
{
    launchReady();
    pressHotkey();
    ASSERT_TRUE(sim.audioInput->running());
    app.reset();
    advance(0);
    EXPECT_FALSE(sim.audioInput->running());
    EXPECT_EQ(socket()->cancelCodes(), std::vector<int>{1000});
}

TEST_F(Dictation, AControllerGoneDuringTheTailStillClosesTheMicrophone)
{
    launchReady(batchConfig());
    pressHotkey();
    advance(1);
    releaseHotkey();
    // The reset falls between the release and the end of the tail. Closing the microphone
    // therefore cannot depend on the controller being alive, and the audio collected so far is
    // dropped without a request.
    app.reset();
    EXPECT_TRUE(sim.audioInput->running()); // the tail keeps it for 0.2 s
    advance(0.2);
    EXPECT_FALSE(sim.audioInput->running());
    EXPECT_EQ(sim.httpClient->requests().size(), 0u);
}

TEST_F(Dictation, NothingHappensWhenTheControllerIsGoneBeforeTheStreamEnds)
{
    launchReady();
    pressHotkey();
    serviceSays({{"type", "ready"}});
    speak(1.0);
    advance(1.0);
    releaseHotkey();
    advance(0.2);
    app.reset();
    socket()->pushText(R"({"type":"final","text":"никому"})");
    advance(6);
    EXPECT_EQ(sim.pasteboard->plainText(), std::nullopt);
    EXPECT_EQ(sim.httpClient->requests().size(), 0u);
}

} // namespace

namespace {

// A press of the hotkey that starts or stops a dictation is masked while it is held, so the
// focused application never sees a lone modifier tap (Alt would open its menu bar, and the
// paste would land there). A press that does nothing of the kind is left alone.
struct MaskCase {
    // Free text with spaces and commas is fine here, because testName converts it before
    // GoogleTest sees it.
    const char* name;
    bool withKey;
    bool microphone;
    // Presses (true) and releases (false) of the hotkey, each after its wait in seconds.
    std::vector<std::pair<double, bool>> keys;
    // The total for the whole key sequence, not for a single press.
    int masks;
};
void PrintTo(const MaskCase& c, std::ostream* os)
{
    *os << c.name;
}

class HotkeyMask : public ControllerHarness, public ::testing::WithParamInterface<MaskCase> {};

TEST_P(HotkeyMask, IsPostedForEveryPressThatStartsOrStopsADictation)
{
    const MaskCase& c = GetParam();
    // Everything is granted first and the microphone is then withdrawn where the row asks for it.
    // In the other order the grant would overwrite the denial.
    grantEverything();
    if (!c.microphone)
        sim.microphone->setStatus(platform::MicrophoneAccess::denied);
    auto config = readyConfig();
    config.mode = "batch";
    if (!c.withKey)
        config.apiKey.clear();
    launch(config);
    // Each wait counts from the previous event, not from the launch.
    for (const auto& [wait, down] : c.keys) {
        advance(wait);
        if (down)
            pressHotkey();
        else
            releaseHotkey();
    }
    EXPECT_EQ(sim.keySynth->masks(), c.masks);
    EXPECT_TRUE(sim.keySynth->posted().empty()) << "the mask is no key event of a chord";
}

// In the second row the release at 0.1 s is a tap and the press at 1.1 s stops the recording, so
// two presses are masked. In the third the release at 1.0 s ends a hold and the press at 1.1 s
// meets a dictation in processing, so only the first counts. Without a key or a microphone no
// dictation starts and nothing is masked.
INSTANTIATE_TEST_SUITE_P(
    Presses, HotkeyMask,
    ::testing::Values(
        MaskCase{"hold", true, true, {{0, true}}, 1},
        MaskCase{
            "tap, then the stopping tap", true, true, {{0, true}, {0.1, false}, {1, true}, {0.1, false}}, 2},
        MaskCase{"press while the answer is awaited", true, true, {{0, true}, {1, false}, {0.1, true}}, 1},
        MaskCase{"no key", false, true, {{0, true}, {0.1, false}}, 0},
        MaskCase{"no microphone", true, false, {{0, true}, {0.1, false}}, 0}),
    [](const auto& instance) { return velmora::testing::testName(instance.param.name); });

} // namespace
