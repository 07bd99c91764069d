// The microphone a recording uses: the menu's choice, the sound system's list as it changes,
// and what the user is told when the chosen one is not there or the sound server is away.

#include "ControllerHarness.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace velmora;
using namespace velmora::testing;

namespace {

const platform::AudioSource kBuiltIn{"alsa_input.pci-0000_00_1f.3.analog-stereo", "Встроенный микрофон"};
const platform::AudioSource kHeadset{"bluez_input.00_1B_66_A1_2B_3C.0", "Наушники & гарнитура"};
const std::string kFallbackNote = "Выбранный микрофон не подключён — слушаю микрофон по умолчанию…";

class Microphone : public ControllerHarness {
protected:
    bool click(const std::vector<std::string>& path) { return sim.statusItem()->click(path); }
    AppConfig savedConfig() { return AppConfig::load(*sim.paths).config; }

    /// The "Микрофон" submenu as "[x] title → id" lines.
    std::vector<std::string> microphoneItems() const
    {
        std::vector<std::string> lines;
        const auto* menu = sim.statusItem()->find({"Микрофон"});
        if (!menu || !menu->submenu)
            return lines;
        for (const auto& item : *menu->submenu)
            lines.push_back((item.checked ? "[x] " : "") + item.title + " → " +
                            item.representedObject.value_or("?"));
        return lines;
    }

    void launchWithMicrophone(std::optional<std::string> microphone)
    {
        auto config = readyConfig();
        config.microphone = std::move(microphone);
        launchReady(config);
    }

    /// One press that starts a recording, and Escape to drop it again.
    void pressAndCancel()
    {
        pressHotkey();
        ASSERT_EQ(app->state().kind, State::Kind::holding);
        advance(0.5);
        typeKey(kEscape);
        releaseHotkey();
        ASSERT_EQ(app->state().kind, State::Kind::idle);
        advance(1);
    }
};

TEST_F(Microphone, TheMenuOffersTheSystemDefaultFirstThenEachMicrophoneByItsDescription)
{
    sim.audioInput->setSources({kBuiltIn, kHeadset});
    launchReady();
    EXPECT_EQ(microphoneItems(), (std::vector<std::string>{
                                     "[x] По умолчанию (системный) → ",
                                     "Встроенный микрофон → " + kBuiltIn.id,
                                     "Наушники & гарнитура → " + kHeadset.id,
                                 }));
    // Between the recognition mode and the on/off settings.
    const std::string text = menuText();
    EXPECT_LT(text.find("Режим распознавания ▸"), text.find("Микрофон ▸"));
    EXPECT_LT(text.find("Микрофон ▸"), text.find("Короткое нажатие"));
}

TEST_F(Microphone, AChoiceIsSavedCheckedAndRecordedFromUntilTheDefaultIsChosenAgain)
{
    sim.audioInput->setSources({kBuiltIn, kHeadset});
    launchReady();
    ASSERT_TRUE(click({"Микрофон", kHeadset.description}));
    EXPECT_EQ(savedConfig().microphone, kHeadset.id);
    EXPECT_EQ(microphoneItems()[0], "По умолчанию (системный) → ");
    EXPECT_EQ(microphoneItems()[2], "[x] Наушники & гарнитура → " + kHeadset.id);

    pressAndCancel();
    EXPECT_EQ(sim.audioInput->selectedSource(), kHeadset.id);
    EXPECT_EQ(app->lastError(), "");

    ASSERT_TRUE(click({"Микрофон", "По умолчанию (системный)"}));
    EXPECT_EQ(savedConfig().microphone, std::nullopt);
    std::ifstream file(AppConfig::filePath(*sim.paths));
    const auto json = nlohmann::json::parse(file);
    EXPECT_TRUE(json.at("microphone").is_null());
    pressAndCancel();
    EXPECT_EQ(sim.audioInput->selectedSource(), "");
}

TEST_F(Microphone, AMicrophonePluggedInOrOutWhileRunningShowsInTheMenu)
{
    sim.audioInput->setSources({kBuiltIn});
    launchReady();
    ASSERT_EQ(microphoneItems().size(), 2u);

    // The sound system reports from its own thread; the menu follows on the main thread.
    sim.audioInput->setSources({kBuiltIn, kHeadset});
    advance(0);
    EXPECT_EQ(microphoneItems().size(), 3u);
    sim.audioInput->setSources({});
    advance(0);
    EXPECT_EQ(microphoneItems(), std::vector<std::string>{"[x] По умолчанию (системный) → "});
}

TEST_F(Microphone, AChosenMicrophoneUnpluggedKeepsTheNameItWasChosenByAcrossARestart)
{
    sim.audioInput->setSources({kBuiltIn, kHeadset});
    launchReady();
    ASSERT_TRUE(click({"Микрофон", kHeadset.description}));
    EXPECT_EQ(savedConfig().microphoneDescription, kHeadset.description);

    sim.audioInput->setSources({kBuiltIn});
    advance(0);
    const std::vector<std::string> away = {
        "По умолчанию (системный) → ",
        "Встроенный микрофон → " + kBuiltIn.id,
        "[x] Наушники & гарнитура (не подключён) → " + kHeadset.id,
    };
    EXPECT_EQ(microphoneItems(), away);

    // The server has forgotten the headset; the settings file has not.
    app.reset();
    launchWithFile();
    EXPECT_EQ(microphoneItems(), away);
    pressHotkey();
    EXPECT_EQ(app->state().kind, State::Kind::holding);
    EXPECT_EQ(hudText(), kFallbackNote);
    advance(0.5);
    typeKey(kEscape);
    releaseHotkey();
    advance(1);

    // Clicking the absent entry keeps the choice and its name; the default forgets both.
    ASSERT_TRUE(click({"Микрофон", "Наушники & гарнитура (не подключён)"}));
    EXPECT_EQ(savedConfig().microphone, kHeadset.id);
    EXPECT_EQ(savedConfig().microphoneDescription, kHeadset.description);
    ASSERT_TRUE(click({"Микрофон", "По умолчанию (системный)"}));
    std::ifstream file(AppConfig::filePath(*sim.paths));
    const auto json = nlohmann::json::parse(file);
    EXPECT_TRUE(json.at("microphone").is_null());
    EXPECT_FALSE(json.contains("microphoneDescription"));
}

TEST_F(Microphone, AChosenMicrophoneThatIsAbsentFallsBackToTheDefaultAndSaysSoOnce)
{
    sim.audioInput->setSources({kBuiltIn});
    // Written into the file by hand: the server's name is all there is to show.
    launchWithMicrophone(kHeadset.id);
    EXPECT_EQ(microphoneItems().back(), "[x] " + kHeadset.id + " (не подключён) → " + kHeadset.id);

    pressHotkey();
    EXPECT_EQ(app->state().kind, State::Kind::holding) << "the default records instead";
    EXPECT_EQ(hudText(), kFallbackNote);
    advance(0.5);
    typeKey(kEscape);
    releaseHotkey();
    advance(1);

    pressHotkey();
    EXPECT_EQ(hudText(), "Слушаю…") << "said once, not at every press";
    advance(0.5);
    typeKey(kEscape);
    releaseHotkey();
    advance(1);

    // Back, then away again: that is a new absence, worth a word.
    sim.audioInput->setSources({kBuiltIn, kHeadset});
    advance(0);
    pressAndCancel();
    EXPECT_EQ(sim.audioInput->selectedSource(), kHeadset.id);
    sim.audioInput->setSources({kBuiltIn});
    advance(0);
    pressHotkey();
    EXPECT_EQ(hudText(), kFallbackNote);
}

TEST_F(Microphone, WithoutThePlaqueTheFallbackIsSilent)
{
    sim.audioInput->setSources({kBuiltIn});
    auto config = readyConfig();
    config.microphone = kHeadset.id;
    config.showHUD = false;
    launchReady(config);
    pressHotkey();
    EXPECT_EQ(app->state().kind, State::Kind::holding);
    EXPECT_FALSE(sim.hudPanel->visible());
}

TEST_F(Microphone, NoSoundServerAtAPressIsReportedAndTheNextPressAfterItReturnsRecords)
{
    launchReady();
    sim.audioInput->setStartError(
        platform::PlatformError{"PulseAudio", 6, "Звуковой сервер недоступен: сервер не запущен"});
    pressHotkey();
    EXPECT_EQ(app->state().kind, State::Kind::idle);
    EXPECT_NE(menuText().find("Ошибка: Микрофон: Звуковой сервер недоступен: сервер не запущен"),
              std::string::npos)
        << menuText();
    EXPECT_EQ(icon(), "failed");
    releaseHotkey();

    sim.audioInput->setStartError(std::nullopt);
    pressHotkey();
    EXPECT_EQ(app->state().kind, State::Kind::holding);
    EXPECT_EQ(app->lastError(), "");
}

// The sound system answers the start of capture on its own time. The press never waits for it:
// the icon turns at once, the cue to speak comes with the answer, and a system that does not
// answer within two seconds (a stopped sound server) is reported like one that refused.
struct SlowStart {
    const char* name;
    double answerAfter;                 // < 0: never answers
    std::optional<std::string> refusal; // the answer's error, if any
    State::Kind state;                  // once the answer or the deadline is in
    std::string error;                  // the menu's error line then, "" for none
};

TEST_F(Microphone, AStartAnsweredLateOrNeverIsFollowedWithoutWaiting)
{
    const std::vector<SlowStart> cases{
        {"answered quickly", 0.1, std::nullopt, State::Kind::holding, ""},
        {"answered with an error", 0.5, "Источник звука недоступен", State::Kind::idle,
         "Микрофон: Источник звука недоступен"},
        {"never answered", -1, std::nullopt, State::Kind::idle, "Микрофон: звуковая система не отвечает"},
        {"answered after the deadline", 2.5, std::nullopt, State::Kind::idle,
         "Микрофон: звуковая система не отвечает"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim.sound->played.clear();
        sim.audioInput->setStartDeferred(true);
        launchReady();
        pressHotkey();
        EXPECT_EQ(app->state().kind, State::Kind::holding);
        EXPECT_EQ(icon(), "recording");
        EXPECT_TRUE(sim.sound->played.empty()) << "the cue to speak came before the microphone heard";
        if (c.answerAfter >= 0) {
            advance(c.answerAfter);
            sim.audioInput->answerStart(
                c.refusal ? std::optional(platform::PlatformError{"SimAudio", 2, *c.refusal}) : std::nullopt);
        }
        advance(2.5);
        EXPECT_EQ(app->state().kind, c.state);
        EXPECT_EQ(app->lastError(), c.error);
        if (c.state == State::Kind::holding) {
            EXPECT_EQ(sim.sound->played, std::vector<std::string>{"recordingStarted"});
            EXPECT_EQ(hudText(), "Слушаю…");
        } else {
            EXPECT_FALSE(sim.audioInput->running()) << "the microphone stayed open behind an idle icon";
            EXPECT_TRUE(sim.sound->played.empty());
        }
        releaseHotkey();
        advance(1);
        sim.audioInput->answerStart(); // whatever was still pending
        app.reset();
    }
}

// A key let go before the microphone has answered ends the recording as usual; the late
// answer and the deadline then change nothing.
TEST_F(Microphone, AReleaseBeforeTheStartIsAnsweredEndsTheRecordingQuietly)
{
    sim.audioInput->setStartDeferred(true);
    launchReady();
    pressHotkey();
    advance(0.6);
    releaseHotkey();
    advance(0.2);
    EXPECT_FALSE(sim.audioInput->answerStart()) << "the start was still pending after the recording ended";
    advance(3);
    EXPECT_EQ(app->lastError().find("Микрофон"), std::string::npos) << app->lastError();
    EXPECT_TRUE(sim.sound->played.empty() || sim.sound->played.back() != "recordingStarted");
}

} // namespace
