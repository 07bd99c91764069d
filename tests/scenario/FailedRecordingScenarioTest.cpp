// A dictation whose recognition failed is not lost: its audio is kept in memory, the error says
// so, and "Повторить распознавание" in the menu recognises it later onto the clipboard.

#include "ControllerHarness.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace velmora;
using namespace velmora::testing;
using platform::HudColor;
using Kind = State::Kind;

namespace {

const std::string kRefused = "Сервер отклонил соединение.";
const std::string kRetry = "Повторить распознавание";
// The leading space is part of the text: the hint is appended directly to an error that ends with
// a full stop, both for the refused connection and for the HTTP 500 answer.
const std::string kHint = " Запись сохранена: «Повторить распознавание» в меню.";

// A failure of the connection itself, without any HTTP status. The case of a server that does
// answer, but with an error, is covered separately by the status 500 below.
platform::HttpResult serviceDown()
{
    return sim::SimHttpClient::transportError(kRefused);
}

class FailedRecording : public ControllerHarness {
protected:
    void launchIn(const std::string& mode)
    {
        auto config = readyConfig();
        config.mode = mode;
        launchReady(config);
    }
    /// A batch dictation of `seconds` whose upload the service refuses; returns its request body.
    std::string failBatchDictation(double seconds = 0.6)
    {
        // The call also covers the tail, so the upload is already pending when it returns. The
        // body is copied before the answer, to be compared later with that of the retry.
        holdSpeakRelease(seconds);
        EXPECT_EQ(sim.httpClient->pendingCount(), 1u);
        const auto body = sim.httpClient->requests().back().body;
        answerBatch(serviceDown());
        return body;
    }
    // Tells only that the entry is in the menu. While a retry is running the entry stays but
    // cannot be clicked, so this returns true and clickRetry returns false.
    bool retryOffered() const { return sim.statusItem()->find({kRetry}) != nullptr; }
    bool clickRetry() { return sim.statusItem()->click({kRetry}); }
    /// The audio part of a request body: everything after the WAV header of the file part.
    static std::string pcmOf(const std::string& body)
    {
        // The search for "data" starts at "WAVE" because the multipart headers before it contain
        // "form-data". The 8 bytes skipped are the chunk's tag and its 4-byte length. With the tag
        // at 300 and the end at 1308, the result is 1308 - 300 - 8 = 1000 bytes from offset 308.
        const auto data = body.find("data", body.find("WAVE"));
        // Searched from the back, since the audio may by chance contain the same bytes as the
        // boundary. This holds as long as the file is the last part of the body.
        const auto end = body.rfind("\r\n--");
        if (data == std::string::npos || end == std::string::npos || end < data + 8)
            return {};
        return body.substr(data + 8, end - data - 8);
    }
    std::string header(const platform::HttpRequest& request, const std::string& name) const
    {
        // Names are compared exactly, including case; the first match wins and a missing header
        // gives an empty string.
        for (const auto& [key, value] : request.headers)
            if (key == name)
                return value;
        return {};
    }
};

TEST_F(FailedRecording, AFailedBatchDictationIsKeptAndTheRetryPutsItsTextOnTheClipboard)
{
    launchIn("batch");
    EXPECT_FALSE(retryOffered());
    const std::string firstBody = failBatchDictation(1.0);

    // The error says the audio is kept and where to get it back.
    EXPECT_EQ(app->state().kind, Kind::idle);
    EXPECT_EQ(app->lastError(), kRefused + kHint);
    EXPECT_EQ(hudText(), kRefused + kHint);
    EXPECT_NE(menuText().find("Ошибка: " + kRefused + kHint), std::string::npos) << menuText();
    EXPECT_TRUE(retryOffered());
    EXPECT_TRUE(app->history().empty());

    // Later, in another application, with something else on the clipboard.
    advance(60);
    sim.pasteboard->copyFromOtherApplication({{{sim::SimPasteboard::kPlainTextType, "чужое"}}});
    ASSERT_TRUE(clickRetry());
    EXPECT_EQ(hudText(), "Распознаю сохранённую запись…");
    ASSERT_EQ(sim.httpClient->pendingCount(), 1u);
    const auto retried = sim.httpClient->requests().back();
    EXPECT_EQ(pcmOf(retried.body), pcmOf(firstBody)) << "the retry uploads the same audio";
    EXPECT_GT(pcmOf(retried.body).size(), 30000u); // about a second of speech
    // While it runs, a second click cannot upload the same audio again.
    EXPECT_FALSE(clickRetry());
    EXPECT_TRUE(retryOffered());

    answerBatch(recognised("  потерянная  фраза "));
    EXPECT_EQ(sim.pasteboard->plainText(), "потерянная фраза");
    EXPECT_EQ(pasteChords(), 0u) << "the text is not pasted into whatever has the focus now";
    EXPECT_EQ(app->history(), std::vector<std::string>{"потерянная фраза"});
    EXPECT_EQ(hudText(), "Распознано, текст в буфере обмена: потерянная фраза");
    EXPECT_EQ(sim.hudPanel->dotColor(), HudColor::white);
    EXPECT_FALSE(retryOffered()) << "a recognised recording is dropped";
    EXPECT_EQ(app->lastError(), "");
    EXPECT_EQ(icon(), "idle");
    EXPECT_EQ(app->state().kind, Kind::idle);
    // A normal delivery puts the old clipboard back after 0.6 s. Waiting 5 s shows that no such
    // restore was scheduled for a retry.
    advance(5);
    EXPECT_EQ(sim.pasteboard->plainText(), "потерянная фраза") << "the clipboard is not restored over it";
}

TEST_F(FailedRecording, InStreamModeTheServiceDownKeepsTheAudioAndTheRetryUsesTheBatchUpload)
{
    launchIn("stream");
    pressHotkey();
    ASSERT_TRUE(socket());
    speak(1.0);
    advance(1.0);
    socket()->pushError(); // the stream never comes up
    advance(0);
    releaseHotkey();
    advance(0.2);
    advance(10); // the stream's wait ends without text: the batch request follows
    ASSERT_EQ(sim.httpClient->pendingCount(), 1u);
    answerBatch(serviceDown());
    EXPECT_EQ(app->lastError(), kRefused + kHint);
    ASSERT_TRUE(retryOffered());

    // The count is taken before the click, as the original dictation has already opened a socket
    // of its own.
    const auto sockets = sim.webSockets->urls().size();
    ASSERT_TRUE(clickRetry());
    EXPECT_EQ(sim.webSockets->urls().size(), sockets) << "no new stream for a retry";
    ASSERT_EQ(sim.httpClient->pendingCount(), 1u);
    answerBatch(recognised("из потока"));
    EXPECT_EQ(sim.pasteboard->plainText(), "из потока");
    EXPECT_FALSE(retryOffered());
}

TEST_F(FailedRecording, AFailingRetryKeepsTheRecordingAndSaysWhy)
{
    launchIn("batch");
    failBatchDictation();
    ASSERT_TRUE(clickRetry());
    answerBatch(sim::SimHttpClient::status(500, "{}"));
    EXPECT_EQ(app->lastError(), "Ошибка API: HTTP 500." + kHint);
    EXPECT_EQ(hudText(), app->lastError());
    EXPECT_EQ(icon(), "failed");
    EXPECT_TRUE(retryOffered());
    EXPECT_TRUE(app->history().empty());

    // The failed retry put the recording back in reach, so a second click can upload it again
    // without a new dictation.
    ASSERT_TRUE(clickRetry());
    answerBatch(recognised("со второго раза"));
    EXPECT_EQ(sim.pasteboard->plainText(), "со второго раза");
    EXPECT_FALSE(retryOffered());
}

TEST_F(FailedRecording, TheRetryUsesTheSettingsOfTheTimeAndTheCurrentKey)
{
    auto config = readyConfig();
    config.mode = "batch";
    config.prettify = false;
    config.language = "ru";
    config.replacements = {{"тчк", "."}};
    launchReady(config);
    failBatchDictation();

    // Settings changed since: they shape new dictations, not the kept one.
    auto changed = config;
    changed.prettify = true;
    changed.language = "en";
    changed.replacements = {{"конец", "начало"}};
    changed.apiKey = "kv_a-new-key-after-the-failure";
    // The changed settings must be saved first, because reloadConfig takes them from the file and
    // not from this object.
    ASSERT_FALSE(changed.save(*sim.paths).has_value());
    app->reloadConfig();
    ASSERT_TRUE(clickRetry());
    const auto request = sim.httpClient->requests().back();
    EXPECT_NE(request.body.find("name=\"prettify\"\r\n\r\nfalse\r\n"), std::string::npos);
    EXPECT_NE(request.body.find("name=\"language\"\r\n\r\nru\r\n"), std::string::npos);
    EXPECT_EQ(header(request, "X-API-Key"), "kv_a-new-key-after-the-failure");

    // The text tells the two replacement lists apart: the list kept with the recording gives
    // "конец .", while the new one would give "начало тчк". Only the API key is taken from the
    // current settings.
    answerBatch(recognised("конец тчк"));
    EXPECT_EQ(sim.pasteboard->plainText(), "конец .");
}

TEST_F(FailedRecording, OnlyTheLastThreeAreKeptAndEachRetryTakesTheNewest)
{
    launchIn("batch");
    std::vector<std::string> pcms;
    // Each dictation has a different length, so their PCM differs in size and the comparison below
    // can tell which recording was uploaded.
    for (double seconds : {0.6, 0.7, 0.8, 0.9})
        pcms.push_back(pcmOf(failBatchDictation(seconds)));
    EXPECT_EQ(app->failedRecordings().size(), 3u);

    // Indexes run 3, 2, 1 because index 0 is the recording that the fourth failure pushed out.
    // After the answer for index 1 none is left, hence the entry disappears exactly then.
    for (int newest = 3; newest >= 1; --newest) {
        ASSERT_TRUE(clickRetry()) << newest;
        EXPECT_EQ(pcmOf(sim.httpClient->requests().back().body), pcms[std::size_t(newest)]) << newest;
        answerBatch(recognised("запись " + std::to_string(newest)));
        EXPECT_EQ(retryOffered(), newest > 1) << newest;
    }
    // The oldest was pushed out by the newer failures; the error of those is settled now.
    EXPECT_EQ(app->history(), (std::vector<std::string>{"запись 1", "запись 2", "запись 3"}));
    EXPECT_EQ(app->lastError(), "");
}

TEST_F(FailedRecording, AnEmptyRetryAnswerDropsTheRecording)
{
    launchIn("batch");
    failBatchDictation();
    ASSERT_TRUE(clickRetry());
    // A blank answer is a completed recognition without speech, not a failure, so the recording is
    // dropped instead of being offered again.
    answerBatch(recognised(" "));
    EXPECT_EQ(hudText(), "Речь не распознана");
    EXPECT_FALSE(retryOffered());
    EXPECT_TRUE(app->history().empty());
    EXPECT_FALSE(sim.pasteboard->plainText());
}

TEST_F(FailedRecording, ARetryAnsweredDuringANewDictationLeavesItAlone)
{
    launchIn("batch");
    failBatchDictation();
    ASSERT_TRUE(clickRetry());

    pressHotkey();
    speak(0.6);
    advance(0.6);
    ASSERT_EQ(app->state().kind, Kind::holding);
    // The new dictation is still being held and has sent nothing, so the only pending request is
    // the retry and the answer goes to it. Its text enters the history alone: HUD, clipboard and
    // microphone stay with the dictation in progress.
    answerBatch(recognised("старая"));
    EXPECT_EQ(app->state().kind, Kind::holding);
    EXPECT_TRUE(sim.audioInput->running());
    EXPECT_EQ(hudText(), "Слушаю…");
    EXPECT_FALSE(sim.pasteboard->plainText()) << "the clipboard is the new dictation's";
    EXPECT_EQ(app->history(), std::vector<std::string>{"старая"});
    EXPECT_FALSE(retryOffered());

    releaseHotkey();
    advance(0.2);
    answerBatch(recognised("новая"));
    EXPECT_EQ(sim.pasteboard->plainText(), "новая");
    EXPECT_EQ(pasteChords(), 1u);
    EXPECT_EQ(app->history(), (std::vector<std::string>{"новая", "старая"}));
}

TEST_F(FailedRecording, TooLittleAudioIsNotKept)
{
    launchIn("batch");
    pressHotkey();
    // 0.6 s is past the tap limit, so the release really ends the recording. With no sound
    // captured there is nothing to upload and nothing worth keeping for a retry.
    advance(0.6); // no speech
    releaseHotkey();
    advance(0.2);
    EXPECT_EQ(sim.httpClient->pendingCount(), 0u);
    EXPECT_EQ(hudText(), "Речь не распознана");
    EXPECT_FALSE(retryOffered());
}

} // namespace
