// Recordings nobody ends: a forgotten tap that hears no voice stops by itself, and every
// recording stops at the longest length and is still recognised. All on virtual time.

#include "ControllerHarness.h"

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::testing;
using platform::HudColor;
using Kind = State::Kind;

namespace {

const std::string kSilentCancel = "Отменено: 30 секунд без речи";
const std::string kSilentStop = "Запись остановлена: 30 секунд тишины. Распознаю…";
const std::string kLengthStop = "Запись остановлена: достигнут предел в 10 минут. Распознаю…";

class RecordingLimit : public ControllerHarness {
protected:
    void launchIn(const std::string& mode)
    {
        auto config = readyConfig();
        config.mode = mode;
        launchReady(config);
    }
    /// A short tap of the hotkey: the recording goes on until the next press.
    void tap()
    {
        pressHotkey();
        advance(0.1);
        releaseHotkey();
        ASSERT_EQ(app->state().kind, Kind::toggled);
    }
    /// Speaks `seconds` of voice now, then lets them pass.
    void talk(double seconds)
    {
        speak(seconds);
        advance(seconds);
    }
    void expectStillRecording(Kind kind)
    {
        EXPECT_EQ(app->state().kind, kind);
        EXPECT_TRUE(sim.audioInput->running());
    }
};

TEST_F(RecordingLimit, AnAccidentalTapThatHearsNoVoiceCancelsItselfAfterThirtySeconds)
{
    launchIn("stream");
    tap();
    advance(29.8); // 29.9 s since the press
    expectStillRecording(Kind::toggled);
    advance(0.1);

    EXPECT_EQ(app->state().kind, Kind::idle);
    EXPECT_FALSE(sim.audioInput->running());
    EXPECT_EQ(socket()->cancelCodes(), std::vector<int>{1000});
    EXPECT_EQ(hudText(), kSilentCancel);
    EXPECT_EQ(sim.hudPanel->dotColor(), HudColor::systemGray);
    EXPECT_EQ(icon(), "idle");
    EXPECT_EQ(sim.httpClient->requests().size(), 0u);
    EXPECT_EQ(pasteChords(), 0u);
    advance(3.5);
    EXPECT_FALSE(sim.hudPanel->visible());

    // The next press starts a new recording as usual.
    pressHotkey();
    EXPECT_EQ(app->state().kind, Kind::holding);
}

TEST_F(RecordingLimit, SpeechPushesTheSilenceLimitBackAndWhatWasSaidIsDelivered)
{
    launchIn("batch");
    tap();
    advance(19.9);
    talk(1); // voice until 20 s
    advance(28.9);
    expectStillRecording(Kind::toggled);

    advance(0.1); // 30 s after the last voice
    EXPECT_EQ(app->state().kind, Kind::processing);
    EXPECT_EQ(hudText(), kSilentStop);
    advance(0.2);
    EXPECT_FALSE(sim.audioInput->running());
    ASSERT_EQ(sim.httpClient->pendingCount(), 1u);
    answerBatch(recognised("сказанное до паузы"));
    EXPECT_EQ(sim.pasteboard->plainText(), "сказанное до паузы");
    EXPECT_EQ(pasteChords(), 1u);
}

TEST_F(RecordingLimit, AHeldKeyIsNotCutShortBySilence)
{
    launchIn("batch");
    pressHotkey();
    talk(0.6);
    advance(60);
    expectStillRecording(Kind::holding);
    releaseHotkey();
    advance(0.2);
    ASSERT_EQ(sim.httpClient->pendingCount(), 1u);
    answerBatch(recognised("долгое молчание"));
    EXPECT_EQ(sim.pasteboard->plainText(), "долгое молчание");
}

// Held: a compositor binding whose release never comes. Tapped: talking now and then, so that
// silence never ends it.
class TenMinutes : public RecordingLimit, public ::testing::WithParamInterface<bool> {};

TEST_P(TenMinutes, EveryRecordingStopsAtTenMinutesAndIsDelivered)
{
    const bool tapped = GetParam();
    launchIn("batch");
    if (tapped)
        tap();
    else
        pressHotkey();
    while (sim.clock->now() < 599.5) {
        speak(0.1);
        advance(std::min(20.0, 599.9 - sim.clock->now()));
    }
    expectStillRecording(tapped ? Kind::toggled : Kind::holding);
    advance(0.1);

    EXPECT_EQ(app->state().kind, Kind::processing);
    EXPECT_EQ(hudText(), kLengthStop);
    advance(0.2);
    EXPECT_FALSE(sim.audioInput->running());
    ASSERT_EQ(sim.httpClient->pendingCount(), 1u);
    answerBatch(recognised("десять минут"));
    EXPECT_EQ(sim.pasteboard->plainText(), "десять минут");
    EXPECT_EQ(pasteChords(), 1u);
    releaseHotkey(); // a release that comes at last changes nothing
    EXPECT_EQ(app->state().kind, Kind::idle);
}

INSTANTIATE_TEST_SUITE_P(Starts, TenMinutes, ::testing::Bool(),
                         [](const auto& instance) { return instance.param ? "Tapped" : "Held"; });

TEST_F(RecordingLimit, InStreamModeTheTenMinuteStopEndsTheStream)
{
    launchIn("stream");
    pressHotkey();
    serviceSays({{"type", "ready"}});
    talk(1);
    advance(598.9);
    expectStillRecording(Kind::holding);
    advance(0.1);
    EXPECT_EQ(hudText(), kLengthStop);
    advance(0.2);
    ASSERT_FALSE(socket()->sent().empty());
    EXPECT_EQ(socket()->sent().back().data, R"({"type":"stop"})");
    serviceSays({{"type", "final"}, {"text", "поток до предела"}});
    advance(0.1);
    EXPECT_EQ(sim.pasteboard->plainText(), "поток до предела");
}

TEST_F(RecordingLimit, TheLimitsOfAnEarlierRecordingDoNotEndTheNextOne)
{
    launchIn("batch");
    tap();
    talk(1);
    advance(10);
    pressHotkey(); // the second press ends it
    releaseHotkey();
    advance(0.2);
    answerBatch(recognised("первая"));

    advance(5); // 16.3 s
    tap();
    advance(25); // past 30 s from the first recording's start, not from this one's
    expectStillRecording(Kind::toggled);
    advance(5);
    EXPECT_EQ(app->state().kind, Kind::idle);
    EXPECT_EQ(hudText(), kSilentCancel);
}

} // namespace
