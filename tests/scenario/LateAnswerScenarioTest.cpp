// An answer that arrives after its dictation was given up (an error set the controller idle)
// and a newer one has started: it must not stop, paste over or speak into the newer one.

#include "ControllerHarness.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace velmora;
using namespace velmora::testing;
using Kind = State::Kind;

namespace {

// A link without a key: reported with showError, which sets the controller idle.
const std::string kBrokenLink = "velmora://setup?utm=1";

class LateAnswer : public ControllerHarness {
protected:
    void launchIn(const std::string& mode)
    {
        auto config = readyConfig();
        config.mode = mode;
        launchReady(config);
    }
    /// Releases a held dictation, lets the tail pass, then breaks off waiting with an error.
    void releaseAndGiveUp()
    {
        releaseHotkey();
        advance(0.2);
        ASSERT_EQ(app->state().kind, Kind::processing);
        ASSERT_TRUE(sim.application->openURLs({kBrokenLink}));
        advance(0);
        ASSERT_EQ(app->state().kind, Kind::idle);
    }
    void startNewDictation()
    {
        pressHotkey();
        speak(0.6);
        advance(0.6);
        ASSERT_EQ(app->state().kind, Kind::holding);
        ASSERT_EQ(hudText(), "Слушаю…");
    }
    bool inHistory(const std::string& text) const
    {
        return std::find(app->history().begin(), app->history().end(), text) != app->history().end();
    }
    void expectNewDictationUntouched()
    {
        EXPECT_EQ(app->state().kind, Kind::holding);
        EXPECT_TRUE(sim.audioInput->running());
        EXPECT_EQ(hudText(), "Слушаю…");
        EXPECT_EQ(icon(), "recording");
        EXPECT_EQ(pasteChords(), 0u);
    }
    /// The newer dictation still ends as usual, with its own text.
    void finishNewDictation(const std::function<void()>& answer, const std::string& text)
    {
        releaseHotkey();
        advance(0.2);
        answer();
        advance(0.1);
        EXPECT_EQ(app->state().kind, Kind::idle);
        EXPECT_EQ(pasteChords(), 1u);
        EXPECT_EQ(sim.pasteboard->plainText(), text);
        ASSERT_FALSE(app->history().empty());
        EXPECT_EQ(app->history().front(), text);
    }
};

TEST_F(LateAnswer, BatchTextOfAnAbandonedDictationGoesToTheHistoryNotOverTheNewOne)
{
    launchIn("batch");
    pressHotkey();
    speak(0.6);
    advance(0.6);
    releaseAndGiveUp();
    ASSERT_EQ(sim.httpClient->pendingCount(), 1u);

    startNewDictation();
    answerBatch(recognised("старый текст"));
    expectNewDictationUntouched();
    EXPECT_TRUE(inHistory("старый текст"));
    EXPECT_NE(menuText().find("старый текст"), std::string::npos);

    finishNewDictation([&] { answerBatch(recognised("новый текст")); }, "новый текст");
}

TEST_F(LateAnswer, FailureOfAnAbandonedDictationIsNotedWithoutStoppingTheNewOne)
{
    launchIn("batch");
    pressHotkey();
    speak(0.6);
    advance(0.6);
    releaseAndGiveUp();

    startNewDictation();
    answerBatch(sim::SimHttpClient::status(500, "{}"));
    expectNewDictationUntouched();
    EXPECT_NE(app->lastError(), "");

    finishNewDictation([&] { answerBatch(recognised("новый текст")); }, "новый текст");
}

TEST_F(LateAnswer, StreamOfAnAbandonedDictationNeitherShowsInTheNewPlaqueNorPastes)
{
    launchIn("stream");
    pressHotkey();
    const auto oldSocket = socket();
    serviceSays({{"type", "ready"}});
    speak(0.6);
    advance(0.6);
    releaseAndGiveUp();

    startNewDictation();
    const auto newSocket = socket();
    ASSERT_NE(newSocket, oldSocket);
    serviceSays({{"type", "ready"}});

    oldSocket->pushText(nlohmann::json{{"type", "partial"}, {"text", "старое"}}.dump());
    advance(0);
    expectNewDictationUntouched();

    oldSocket->pushText(nlohmann::json{{"type", "final"}, {"text", "старый текст"}}.dump());
    advance(0.1);
    expectNewDictationUntouched();
    EXPECT_TRUE(inHistory("старый текст"));

    // The newer stream's own interim text still shows.
    newSocket->pushText(nlohmann::json{{"type", "partial"}, {"text", "новый"}}.dump());
    advance(0);
    EXPECT_EQ(hudText(), "новый");

    finishNewDictation(
        [&] {
            newSocket->pushText(nlohmann::json{{"type", "final"}, {"text", "новый текст"}}.dump());
            advance(0);
        },
        "новый текст");
}

TEST_F(LateAnswer, WithNoNewerDictationTheLateAnswerIsStillDelivered)
{
    launchIn("batch");
    pressHotkey();
    speak(0.6);
    advance(0.6);
    releaseAndGiveUp();
    answerBatch(recognised("текст"));
    EXPECT_EQ(pasteChords(), 1u);
    EXPECT_EQ(sim.pasteboard->plainText(), "текст");
}

} // namespace
