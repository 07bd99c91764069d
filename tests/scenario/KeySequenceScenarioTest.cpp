// Random keyboard, audio, time and service events must never leave the controller stuck:
// after any sequence has settled, a clean hold-and-release dictation succeeds.

#include "ControllerHarness.h"
#include "support/TestName.h"

#include "desktop/HotkeyMonitor.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <sstream>

using namespace velmora;
using namespace velmora::testing;

namespace {

// One row of the parameter table. The name becomes the suffix of the test name, and the other two
// fields are copied into the configuration the controller is launched with.
struct Setting {
    const char* name;
    const char* mode;
    bool tapToToggle;
};
void PrintTo(const Setting& c, std::ostream* os)
{
    velmora::testing::printCase(c, os);
}

// Leading spaces are switched off so that cleanDictation can compare the history and the
// pasteboard with the recognised text exactly.
AppConfig configFor(const Setting& setting, const std::string& key)
{
    AppConfig config;
    config.apiKey = key;
    config.mode = setting.mode;
    config.tapToToggle = setting.tapToToggle;
    config.addLeadingSpace = false;
    return config;
}

// One controller lives through all the seeds of a parameter, so whatever a sequence leaves behind
// is carried into the next. The generator and the trace are reset per seed, while statesSeen keeps
// growing over the whole test.
class KeySequences : public ControllerHarness, public ::testing::WithParamInterface<Setting> {
protected:
    void SetUp() override { launchReady(configFor(GetParam(), kKey)); }

    std::mt19937 random;
    std::ostringstream trace;
    /// States the random events reached, so a generator that never gets anywhere is noticed.
    std::set<State::Kind> statesSeen;

    // The distribution includes both ends, hence below - 1: pick(12) yields 0 to 11. The argument
    // must be at least 1.
    int pick(int below) { return std::uniform_int_distribution<int>(0, below - 1)(random); }
    double duration(double upTo) { return std::uniform_real_distribution<double>(0, upTo)(random); }

    // Covers a text, an empty text, two HTTP failures and a lost connection. With no request
    // pending it does nothing and draws no number, so the rest of a sequence depends on what the
    // controller has sent so far.
    void answerPendingBatchRandomly()
    {
        static const std::vector<platform::HttpResult> answers{
            recognised("ответ"), recognised(""), sim::SimHttpClient::status(401, "{}"),
            sim::SimHttpClient::status(500, std::nullopt), sim::SimHttpClient::transportError("Нет сети")};
        if (sim.httpClient->pendingCount() > 0)
            sim.httpClient->respond(answers[std::size_t(pick(int(answers.size())))]);
    }

    // Mixes proper messages with an error, text that is not JSON and a partial whose text is a
    // number. They are sent whatever the dictation is doing, so a final may come before ready or
    // after the end.
    void serviceSaysSomething()
    {
        static const std::vector<std::string> messages{R"({"type":"ready"})",
                                                       R"({"type":"partial","text":"част"})",
                                                       R"({"type":"final","text":"итог"})",
                                                       R"({"type":"final","text":""})",
                                                       R"({"type":"error"})",
                                                       "не json",
                                                       R"({"type":"partial","text":5})"};
        if (auto task = socket())
            task->pushText(messages[std::size_t(pick(int(messages.size())))]);
    }

    // Twelve equally likely draws: press and release own two each, so either comes up one time in
    // six, the other events one time in twelve. Each event is added to the trace, which the
    // assertions print on failure.
    void randomEvent()
    {
        switch (pick(12)) {
        case 0:
        case 1:
            trace << "down ";
            pressHotkey(); // repeats model the modifier's own auto-repeat
            break;
        case 2:
        case 3:
            trace << "up ";
            releaseHotkey();
            break;
        case 4:
            trace << "esc ";
            typeKey(kEscape);
            break;
        case 5:
            trace << "letter ";
            typeKey(kLetterA);
            break;
        case 6:
            trace << "leftOption ";
            // The coin decides between flags 0x20 and 0, independently of the previous draw, so
            // two equal reports in a row are possible.
            sim.keyMonitor->sendToOtherApplication(
                sim::SimKeyMonitor::flagsChanged(platform::key::leftAlt, pick(2) ? 0x20 : 0));
            break;
        case 7: {
            const double seconds = duration(0.3);
            trace << "speak(" << seconds << ") ";
            speak(seconds, pick(2) == 0);
            break;
        }
        case 8:
            trace << "answer ";
            answerPendingBatchRandomly();
            break;
        case 9:
            trace << "service ";
            serviceSaysSomething();
            break;
        case 10:
            trace << "brokenLink ";
            sim.application->openURLs({"velmora://setup?x=1"}); // reported through the error display
            break;
        default: {
            const double seconds = duration(0.6);
            trace << "wait(" << seconds << ") ";
            advance(seconds);
            break;
        }
        }
        // Runs the work that is already due without letting time pass, so the state recorded next
        // is the one the event led to.
        advance(0);
        statesSeen.insert(app->state().kind);
    }

    /// Lets the keyboard go and every pending step finish, answering whatever is asked.
    void settle()
    {
        // The sequence may have ended with the hotkey down. The release comes first, because the
        // press below has to be a new one.
        releaseHotkey();
        // A tapped recording goes on without the key, so it takes one more press and release to
        // end it.
        if (app->state().kind == State::Kind::toggled) {
            pressHotkey();
            releaseHotkey();
        }
        // Twenty rounds of 0.5 s make 10 s of simulated time. Requests are looked for after each
        // step, since finishing one dictation can send a request that did not exist a round
        // earlier.
        for (int round = 0; round < 20; ++round) {
            advance(0.5);
            while (sim.httpClient->pendingCount() > 0)
                sim.httpClient->respond(recognised("ответ"));
        }
        advance(6);
    }

    void cleanDictation()
    {
        // Sockets of earlier dictations stay in the list, so a new one is recognised by the growth
        // of the count.
        const std::size_t tasksBefore = sim.webSockets->tasks().size();
        pressHotkey();
        ASSERT_EQ(app->state().kind, State::Kind::holding) << trace.str();
        // Whether to answer by socket or by HTTP is decided by what this press opened, not by the
        // configured mode.
        const bool streaming = sim.webSockets->tasks().size() > tasksBefore;
        if (streaming)
            serviceSays({{"type", "ready"}});
        speak(1.0);
        advance(1.0);
        releaseHotkey();
        ASSERT_EQ(app->state().kind, State::Kind::processing) << trace.str();
        // The request or the final is answered only after the 0.2 s tail that follows the release.
        advance(0.2);
        if (streaming)
            serviceSays({{"type", "final"}, {"text", "чистый текст"}});
        else
            answerBatch(recognised("чистый текст"));
        advance(0.1);
        EXPECT_EQ(app->state().kind, State::Kind::idle) << trace.str();
        EXPECT_EQ(app->history().front(), "чистый текст") << trace.str();
        EXPECT_EQ(sim.pasteboard->plainText(), "чистый текст") << trace.str();
    }
};

TEST_P(KeySequences, NeverLeaveTheControllerStuck)
{
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // With seed 1 the generator starts from 7919, or from 7920 when tapping is on. Stream and
        // batch rows with the same tap setting share their seeds.
        random.seed(seed * 7919 + unsigned(GetParam().tapToToggle));
        // Empties the trace, so a failure prints the events of the current seed alone.
        trace.str({});
        // Gives 20 to 79 events.
        const int events = 20 + pick(60);
        for (int i = 0; i < events; ++i)
            randomEvent();
        settle();

        ASSERT_EQ(app->state().kind, State::Kind::idle) << trace.str();
        EXPECT_FALSE(app->capturing());
        EXPECT_FALSE(sim.audioInput->running()) << trace.str();
        // Without this a text pasted during the random part could satisfy the pasteboard check in
        // cleanDictation.
        sim.pasteboard->clearContents();
        cleanDictation();
        // A failed ASSERT inside cleanDictation returns from that helper only, so the test has to
        // stop itself here.
        if (HasFatalFailure())
            return;
        settle();
    }
    // The sets must be equal: a state that was never reached fails the test, and so does toggled
    // when tapping is off. Only randomEvent records states, so the clean dictations cannot fill a
    // gap.
    std::set<State::Kind> expected{State::Kind::idle, State::Kind::holding, State::Kind::processing};
    if (GetParam().tapToToggle)
        expected.insert(State::Kind::toggled);
    EXPECT_EQ(statesSeen, expected);
}

INSTANTIATE_TEST_SUITE_P(Settings, KeySequences,
                         ::testing::Values(Setting{"StreamWithTap", "stream", true},
                                           Setting{"StreamHoldOnly", "stream", false},
                                           Setting{"BatchWithTap", "batch", true},
                                           Setting{"BatchHoldOnly", "batch", false}),
                         [](const auto& instance) { return std::string(instance.param.name); });

} // namespace
