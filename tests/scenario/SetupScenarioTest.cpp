// Setup links, the access-key check against the service, and the setup window's buttons and
// refresh, driven through the whole controller on virtual time.

#include "ControllerHarness.h"
#include "support/TestName.h"

#include "client/KivoAPI.h"
#include "client/WAV.h"
#include "config/BuildConfig.h"
#include "onboarding/SetupWindowController.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

using namespace velmora;
using namespace velmora::testing;
using platform::HudColor;

namespace {

const std::string kPrefix = build::kKeyPrefix;
// Both sample keys carry 24 characters after the prefix, drawn from letters, digits, "_" and "-",
// so they pass the form check. Their last four characters differ ("cdef" and "zyxw"), which lets
// the mask checks further down tell them apart.
const std::string kNewKey = kPrefix + "NewKey_0123456789-abcdef";
const std::string kOtherKey = kPrefix + "OtherKey_9876543210-zyxw";

const std::string kChecking = "Проверяю ключ…";
const std::string kSaved = "Ключ сохранён";
// A refusal has two wordings: this one goes to the key line of the setup window, the next one to
// `lastError` and the HUD. Keep them apart when editing, since the tests compare each place with
// its own text.
const std::string kRejectedLine = "Сервер не принял ключ. Попросите новую ссылку";
const std::string kRejectedError = "Ключ не принят сервером. Попросите новую ссылку";
const std::string kNoKeyError = "Ссылка установки повреждена: в ней нет ключа";
const std::string kNotAKeyError = "Ссылка установки повреждена: ключ не распознан";
const std::string kNotAKeyLine = "Это не похоже на ключ: он начинается с " + kPrefix;

std::string link(const std::string& key)
{
    return "velmora://setup?key=" + key;
}

// Compares names exactly, case included, and returns the first match. A header that was not sent
// gives an empty string, so a test fails on the comparison.
std::string header(const platform::HttpRequest& request, const std::string& name)
{
    for (const auto& [key, value] : request.headers)
        if (key == name)
            return value;
    return {};
}

class SetupScenario : public ControllerHarness {
protected:
    /// Granted permissions, the given key (none by default) in config.json, launched.
    void launchWithKey(const std::string& key, bool showHUD = true)
    {
        AppConfig config;
        config.apiKey = key;
        config.showHUD = showHUD;
        // The test upload must ignore the user's own choices.
        config.prettify = true;
        config.language = "ru";
        launchReady(config);
    }

    std::string configPath() const { return AppConfig::filePath(*sim.paths); }
    // Read in binary so that before-and-after comparisons hold to the byte. A file that cannot be
    // opened gives an empty string.
    std::string fileBytes() const
    {
        std::ifstream in(configPath(), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    // A file without `apiKey` gives "", while text that is not JSON makes the parser throw and so
    // fails the test.
    std::string keyInFile() const { return nlohmann::json::parse(fileBytes()).value("apiKey", ""); }

    // A failed ASSERT leaves just this helper; the calling test goes on after it.
    void openLinks(const std::vector<std::string>& urls)
    {
        ASSERT_TRUE(sim.application->openURLs(urls)) << "the controller must receive opened links";
    }

    // Needs a live `app`. Tests that destroy the controller first take their own pointer from
    // `app->setup()` and go through that.
    SetupModel& model() { return *app->setup()->model; }
    std::size_t requestCount() const { return sim.httpClient->requests().size(); }
    // `back()` on an empty list is undefined, so callers first assert that a request was sent.
    std::string lastRequestKey() const { return header(sim.httpClient->requests().back(), "X-API-Key"); }

    /// Nothing the user can read carries the key.
    void expectKeyNowhereVisible(const std::string& key)
    {
        // The whole HUD history is searched, so a key that flashed by for a moment is caught too.
        // The other three places are checked for what they show at the time of the call.
        for (const auto& text : sim.hudPanel->textHistory())
            EXPECT_EQ(text.find(key), std::string::npos) << text;
        EXPECT_EQ(app->lastError().find(key), std::string::npos);
        EXPECT_EQ(menuText().find(key), std::string::npos);
        EXPECT_EQ(model().keyMessage().find(key), std::string::npos);
    }
};

TEST_F(SetupScenario, AcceptedLinkKeyIsStoredAnnouncedAndTheWindowComesForward)
{
    launchWithKey("");
    // A leftover draft is planted so that the empty draft after acceptance proves it was cleared.
    model().setKeyDraft("half-typed");
    // The scheme is in capitals and the key is wrapped in an encoded space and line feed. The
    // header check below expects the bare key, so the link must be matched without regard to case,
    // decoded and then trimmed.
    openLinks({"VELMORA://setup?key=%20" + kNewKey + "%0A"});

    EXPECT_EQ(model().keyMessage(), kChecking);
    EXPECT_EQ(hudText(), kChecking);
    EXPECT_EQ(sim.hudPanel->dotColor(), HudColor::systemGray);
    ASSERT_EQ(requestCount(), 1u);
    const auto request = sim.httpClient->requests()[0];
    EXPECT_EQ(lastRequestKey(), kNewKey);
    const auto contentType = header(request, "Content-Type");
    // "boundary=" is nine characters long, so the rest of the header is the boundary. The expected
    // body has to be built with the request's own boundary to match byte for byte.
    const auto boundary = contentType.substr(contentType.find("boundary=") + 9);
    // The check uploads 16000 zero bytes of sound. With the 44-byte WAV header that makes the
    // 16044 bytes expected below.
    const auto wav = WAV::make(std::string(16000, '\0'), 16000);
    EXPECT_EQ(wav.size(), 16044u);
    // `false` and "auto" differ on purpose from the `prettify = true` and "ru" that
    // `launchWithKey` stores. A body built from the user's settings would not match.
    EXPECT_EQ(request.body, KivoAPI::multipartBody(boundary, wav, false, "auto"));

    answerBatch(recognised(""));
    EXPECT_EQ(app->config().apiKey, kNewKey);
    EXPECT_EQ(keyInFile(), kNewKey);
    // The mask drops the special mode bits and leaves the nine read, write and execute bits.
    // Exactly 0600 is expected, because the file holds the key and other accounts must not read
    // it.
    const auto permissions = std::filesystem::status(configPath()).permissions();
    EXPECT_EQ(permissions & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(model().keyDraft(), "");
    EXPECT_EQ(model().keyMessage(), "");
    EXPECT_TRUE(model().hasKey());
    EXPECT_EQ(sim.sound->played, std::vector<std::string>{"keySaved"});
    EXPECT_EQ(hudText(), kSaved);
    EXPECT_EQ(sim.hudPanel->dotColor(), HudColor::white);
    ASSERT_TRUE(sim.setupWindowHost->last());
    EXPECT_TRUE(sim.setupWindowHost->last()->visible);
    EXPECT_EQ(app->lastError(), "");
    expectKeyNowhereVisible(kNewKey);

    // 2.4 and 0.1 seconds bracket the end of the "saved" plaque: still up just before 2.5 seconds,
    // gone at 2.5.
    advance(2.4);
    EXPECT_TRUE(sim.hudPanel->visible());
    advance(0.1);
    EXPECT_FALSE(sim.hudPanel->visible());
}

TEST_F(SetupScenario, OnlyAnExplicitRejectionKeepsAWellFormedKeyOut)
{
    struct Case {
        const char* what;
        platform::HttpResult reply;
        bool accepted;
    };
    // The dividing line is code 401, whether it arrives as the HTTP status or as the code of a
    // transport error. A 403, a 500, an empty reply or no connection says nothing certain about
    // the key, so the key is stored.
    const Case cases[] = {
        {"recognised text", recognised("тишина"), true},
        {"service unreachable", sim::SimHttpClient::transportError("Не удалось подключиться к серверу"),
         true},
        {"server error", sim::SimHttpClient::status(500, "oops"), true},
        {"forbidden is not a rejection", sim::SimHttpClient::status(403, "{}"), true},
        {"empty reply", sim::SimHttpClient::status(200, std::nullopt), true},
        {"401 from the service", sim::SimHttpClient::status(401, "{}"), false},
        {"401 in the error code", sim::SimHttpClient::transportError("Требуется вход", 401), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        launchWithKey(kOtherKey); // rewrites config.json for every case
        const auto before = fileBytes();
        // `sim` lives through the whole loop and the launch may have played something, so the list
        // is emptied before the action under test.
        sim.sound->played.clear();

        app->applyKey(kNewKey, false); // typed: a link's key would wait for the user's consent
        answerBatch(c.reply);

        if (c.accepted) {
            EXPECT_EQ(app->config().apiKey, kNewKey);
            EXPECT_EQ(keyInFile(), kNewKey);
            EXPECT_EQ(hudText(), kSaved);
            EXPECT_EQ(model().keyMessage(), "");
            EXPECT_EQ(sim.sound->played, std::vector<std::string>{"keySaved"});
        } else {
            EXPECT_EQ(app->config().apiKey, kOtherKey);
            EXPECT_EQ(fileBytes(), before) << "a rejected key must leave config.json untouched";
            EXPECT_EQ(model().keyMessage(), kRejectedLine);
            EXPECT_EQ(app->lastError(), kRejectedError);
            EXPECT_EQ(hudText(), kRejectedError);
            EXPECT_TRUE(sim.sound->played.empty());
        }
        expectKeyNowhereVisible(kNewKey);
        // The controller is destroyed here so that the next case launches a fresh one on the same
        // simulated system.
        app.reset();
    }
}

TEST_F(SetupScenario, RejectedKeyPlaqueGoesAwayEvenWithTheHUDOff)
{
    launchWithKey("", /*showHUD=*/false);
    openLinks({link(kNewKey)});
    EXPECT_EQ(hudText(), kChecking) << "the checking plaque ignores showHUD";
    answerBatch(sim::SimHttpClient::status(401, "{}"));
    EXPECT_EQ(app->lastError(), kRejectedError);
    EXPECT_EQ(hudText(), kChecking) << "with the HUD off the error is not shown there";
    // The checking plaque was shown in spite of `showHUD`, so the refusal has to take it down even
    // though it puts no text of its own there. The two steps place that at 3.5 seconds; without it
    // the plaque would stay up for good.
    advance(3.4);
    EXPECT_TRUE(sim.hudPanel->visible());
    advance(0.1);
    EXPECT_FALSE(sim.hudPanel->visible());
}

TEST_F(SetupScenario, BrokenLinksAreReportedAndSendNothing)
{
    struct Case {
        const char* what;
        std::string url;
        std::string error;   // empty: nothing reported
        std::string keyLine; // the key line afterwards
    };
    // Three outcomes are covered. A link with another scheme or none is ignored without a word. A
    // setup link from which no key can be read sets the error but leaves the key line alone. A key
    // that is read but malformed sets both. The plus must stay a plus: decoded as a space it would
    // be trimmed off and the key would pass. Likewise "%00" must not cut the string short, or a
    // valid key would remain.
    const Case cases[] = {
        {"other scheme", "https://velmora.example/?key=" + kNewKey, "", "before"},
        {"no scheme", "setup?key=" + kNewKey, "", "before"},
        {"empty link", "", "", "before"},
        {"no key parameter", "velmora://setup?utm=1", kNoKeyError, "before"},
        {"bare k first", "velmora://setup?k&key=" + kNewKey, kNoKeyError, "before"},
        {"bad percent escape", "velmora://setup?key=" + kNewKey + "%G0", kNoKeyError, "before"},
        {"empty key", "velmora://setup?key=", kNotAKeyError, kNotAKeyLine},
        {"key with a plus", "velmora://setup?key=" + kNewKey + "+", kNotAKeyError, kNotAKeyLine},
        {"key with NUL", "velmora://setup?key=" + kNewKey + "%00", kNotAKeyError, kNotAKeyLine},
        {"key with emoji", "velmora://setup?key=" + kNewKey + "%F0%9F%98%80", kNotAKeyError, kNotAKeyLine},
        {"1 MB link", "velmora://setup?key=" + std::string(1 << 20, '~'), kNotAKeyError, kNotAKeyLine},
    };
    launchWithKey(kOtherKey);
    const auto before = fileBytes();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        app->reloadConfig(); // clears the error of the case before
        // A marker text that the controller does not write itself, so "before" afterwards means
        // the key line was not touched.
        model().setKeyMessage("before");
        openLinks({c.url});
        advance(0);
        EXPECT_EQ(app->lastError(), c.error);
        EXPECT_EQ(model().keyMessage(), c.keyLine);
    }
    EXPECT_EQ(requestCount(), 0u);
    EXPECT_EQ(app->config().apiKey, kOtherKey);
    EXPECT_EQ(fileBytes(), before);
}

TEST_F(SetupScenario, TypedKeyIsTrimmedAndATypingSlipIsNoError)
{
    launchWithKey("");
    ASSERT_TRUE(model().onSaveKey);
    // Five characters after the prefix are too few for a key. The same slip in a link would also
    // set `lastError`; here the user is at the field and sees the key line, so the tray stays out
    // of it.
    model().onSaveKey(kPrefix + "short\n");
    EXPECT_EQ(model().keyMessage(), kNotAKeyLine);
    EXPECT_EQ(app->lastError(), "") << "a typed key that is not a key only gets the key line";
    EXPECT_EQ(requestCount(), 0u);

    model().onSaveKey("\t" + kNewKey + "\r\n");
    ASSERT_EQ(requestCount(), 1u);
    EXPECT_EQ(lastRequestKey(), kNewKey);
    answerBatch(recognised(""));
    EXPECT_EQ(keyInFile(), kNewKey);
}

enum class KeyTrouble { pressWithoutKey, linkWithoutKey, refusedKey };
struct KeyTroubleCase {
    const char* what;
    KeyTrouble trouble;
    std::string error;
};
// The test framework finds this by argument-dependent lookup, so it must stay in the same
// namespace as the case type.
void PrintTo(const KeyTroubleCase& c, std::ostream* os)
{
    velmora::testing::printCase(c, os);
}

// `SetupScenario` already brings the fixture base, so just the parameter interface is added.
// `TestWithParam` would bring in a second `::testing::Test`.
class StoredKeyScenario : public SetupScenario, public ::testing::WithParamInterface<KeyTroubleCase> {};

TEST_P(StoredKeyScenario, StoredKeyClearsTheErrorAboutTheKey)
{
    launchWithKey("");
    // Each branch starts with no key stored and reaches its error by a different route: a
    // dictation attempt, a link, or a check that the service refuses.
    switch (GetParam().trouble) {
    case KeyTrouble::pressWithoutKey:
        pressHotkey();
        releaseHotkey();
        break;
    case KeyTrouble::linkWithoutKey:
        openLinks({"velmora://setup?x=1"});
        break;
    case KeyTrouble::refusedKey:
        model().onSaveKey(kOtherKey);
        answerBatch(sim::SimHttpClient::status(401, "{}"));
        break;
    }
    const std::string error = GetParam().error;
    // These are ASSERTs because the test is about clearing. If the trouble had left no error, icon
    // or menu line, the checks after the new key would pass without proving anything.
    ASSERT_EQ(app->lastError(), error);
    ASSERT_EQ(icon(), "failed");
    ASSERT_NE(menuText().find("Ошибка: " + error), std::string::npos);

    model().onSaveKey(kNewKey);
    answerBatch(recognised(""));
    EXPECT_EQ(app->config().apiKey, kNewKey);
    EXPECT_EQ(app->lastError(), "");
    EXPECT_EQ(icon(), "idle") << "the tray must not stay crossed out";
    EXPECT_EQ(menuText().find("Ошибка: "), std::string::npos) << menuText();
    EXPECT_EQ(menuText().find("Нет API-ключа"), std::string::npos) << menuText();
}

INSTANTIATE_TEST_SUITE_P(
    KeyErrors, StoredKeyScenario,
    ::testing::Values(KeyTroubleCase{"a press without a key", KeyTrouble::pressWithoutKey,
                                     "Нет API-ключа: вставьте ключ в окне настройки"},
                      KeyTroubleCase{"a link without a key", KeyTrouble::linkWithoutKey, kNoKeyError},
                      KeyTroubleCase{"a refused key", KeyTrouble::refusedKey, kRejectedError}),
    [](const auto& instance) { return testName(instance.param.what); });

// A key the service refuses during a dictation is no usable key: the status line stops saying
// "ready", and the window's key step opens again with its field, until a key is accepted.
TEST_F(SetupScenario, AKeyRefusedDuringADictationCountsAsNoUsableKey)
{
    AppConfig config;
    config.apiKey = kOtherKey;
    config.mode = "batch";
    launchReady(config);
    // Brings the model up to date at once, so that `hasKey()` is known to be true before the
    // refusal turns it false.
    app->setup()->refresh();
    ASSERT_TRUE(model().hasKey());

    holdSpeakRelease(1.0);
    answerBatch(sim::SimHttpClient::status(401, "{}"));
    // `hasKey()` is more than "the config holds a key": the refused key is still in the config
    // below, yet the model reports none.
    EXPECT_FALSE(model().hasKey());
    EXPECT_NE(model().keyDetail().find("не принял"), std::string::npos) << model().keyDetail();
    const std::string status = sim.statusItem()->menu.at(0).title;
    EXPECT_EQ(status.find("Готово"), std::string::npos) << status;
    EXPECT_NE(status.find("Ключ не принят"), std::string::npos) << status;
    EXPECT_EQ(app->config().apiKey, kOtherKey) << "the refused key is not thrown away";

    // Another failure says nothing about the key.
    model().onSaveKey(kNewKey);
    answerBatch(recognised(""));
    EXPECT_TRUE(model().hasKey());
    EXPECT_EQ(model().keyDetail(), "");
    EXPECT_EQ(sim.statusItem()->menu.at(0).title, "Готово: зажмите Правый Option ⌥");
    holdSpeakRelease(1.0);
    answerBatch(sim::SimHttpClient::status(500, "{}"));
    EXPECT_TRUE(model().hasKey());
}

// A broken settings file is not a lost key: the key step says the file is broken and where it
// will be kept when a key is saved.
TEST_F(SetupScenario, ABrokenSettingsFileIsNamedAtTheKeyStep)
{
    // The text is valid JSON and its key is readable; what breaks it is `prettify` holding the
    // string "yes" where a boolean belongs. One value of the wrong type is enough for the whole
    // file to count as damaged.
    writeSettingsFile(R"({"apiKey": ")" + kOtherKey + R"(", "prettify": "yes"})");
    grantEverything();
    launchWithFile();
    advance(1.2);
    ASSERT_TRUE(sim.setupWindowHost->last());
    const std::string detail = model().keyDetail();
    EXPECT_NE(detail.find("config.json повреждён"), std::string::npos) << detail;
    // The name is matched up to "bak-" and no further, so the test does not depend on the suffix
    // given to the copy.
    EXPECT_NE(detail.find(AppConfig::folderPath(*sim.paths) + "/config.json.bak-"), std::string::npos)
        << detail;

    model().onSaveKey(kNewKey);
    answerBatch(recognised(""));
    app->setup()->refresh();
    EXPECT_EQ(model().keyDetail(), "") << "the file was kept aside and the new one is sound";
}

// The key line answers the text in the field: a verdict on an earlier text goes as soon as the
// text changes; the line of a check under way stays.
TEST_F(SetupScenario, EditingTheKeyFieldClearsAVerdictOnTheEarlierText)
{
    launchWithKey("");
    model().onSaveKey("not a key");
    ASSERT_EQ(model().keyMessage(), kNotAKeyLine);
    model().editKeyDraft("");
    EXPECT_EQ(model().keyMessage(), "");
    model().editKeyDraft(kNewKey);
    // The reply is held back on purpose: the check is still under way during the next edit, and
    // its line must survive that edit.
    model().onSaveKey(kNewKey);
    EXPECT_EQ(model().keyMessage(), kChecking);
    model().editKeyDraft(kNewKey + "x");
    EXPECT_EQ(model().keyMessage(), kChecking);
}

TEST_F(SetupScenario, StoredKeyLeavesAnUnrelatedErrorStanding)
{
    launchWithKey("");
    // The counterpart of `StoredKeyClearsTheErrorAboutTheKey`: accepting a key clears errors about
    // the key, and must not hide one with another cause.
    app->showError("Сервер недоступен");
    model().onSaveKey(kNewKey);
    answerBatch(recognised(""));
    EXPECT_EQ(app->lastError(), "Сервер недоступен");
    EXPECT_EQ(icon(), "failed");
}

TEST_F(SetupScenario, TwoLinksAtOnceCheckBothAndTheLastReplyDecides)
{
    launchWithKey("");
    // No key is stored yet, so neither setup link has to wait for consent and both checks go out,
    // in link order. The foreign link between them is skipped without stopping the rest.
    openLinks({link(kNewKey), "mailto:someone", link(kOtherKey)});
    ASSERT_EQ(requestCount(), 2u);
    EXPECT_EQ(header(sim.httpClient->requests()[0], "X-API-Key"), kNewKey);
    EXPECT_EQ(header(sim.httpClient->requests()[1], "X-API-Key"), kOtherKey);

    // The first link's reply comes last.
    ASSERT_TRUE(sim.httpClient->respondAfter(2.0, recognised("")));
    // Replies are matched to requests in the order sent, so the first link is answered at 2
    // seconds and the second at 1. The second key is therefore stored first and then replaced by
    // the first. No question is asked at that point, although a key is stored by then: whether to
    // ask was settled when the links were opened.
    ASSERT_TRUE(sim.httpClient->respondAfter(1.0, recognised("")));
    advance(1.0);
    EXPECT_EQ(keyInFile(), kOtherKey);
    advance(1.0);
    EXPECT_EQ(app->config().apiKey, kNewKey);
    EXPECT_EQ(keyInFile(), kNewKey);
    EXPECT_EQ(sim.sound->played, (std::vector<std::string>{"keySaved", "keySaved"}));

    // A later rejection leaves the accepted key but has the last word on the texts.
    model().onSaveKey(kOtherKey);
    answerBatch(sim::SimHttpClient::status(401, "{}"));
    EXPECT_EQ(keyInFile(), kNewKey);
    EXPECT_EQ(model().keyMessage(), kRejectedLine);
}

// A link comes from outside: with a key stored, a link's different key waits for the user to
// choose in the setup window, and nothing goes out with it before that.
TEST_F(SetupScenario, ALinksOtherKeyWaitsForTheUsersChoice)
{
    const std::string kOffered = "Ссылка принесла другой ключ: подтвердите замену в окне настройки";
    struct Case {
        const char* what;
        bool replace;
        // An empty value means that no check may be sent at all. The expected request count
        // further down is derived from it.
        std::optional<platform::HttpResult> reply; // to the check after "Заменить"
        std::string storedAfter;
    };
    const Case cases[] = {
        {"replaced, the service agrees", true, recognised(""), kNewKey},
        {"replaced while the service is unreachable", true,
         sim::SimHttpClient::transportError("Не удалось подключиться к серверу"), kNewKey},
        {"replaced, the service refuses it", true, sim::SimHttpClient::status(401, "{}"), kOtherKey},
        {"kept", false, std::nullopt, kOtherKey},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        launchWithKey(kOtherKey);
        // Lets the launch check pass before the baselines are taken, so nothing it does is
        // mistaken for an effect of the link.
        advance(1.5);
        const auto before = fileBytes();
        sim.sound->played.clear();
        // The request list grows across cases because `sim` is shared, so counts are compared with
        // this starting point and not with zero.
        const std::size_t sent = requestCount();

        // The key sits in the fragment under the short name "k", a second accepted form beside
        // "?key=".
        openLinks({"velmora://setup#k=" + kNewKey});
        advance(0);
        EXPECT_EQ(requestCount(), sent) << "the offered key went out before the user agreed";
        EXPECT_EQ(app->config().apiKey, kOtherKey);
        EXPECT_EQ(fileBytes(), before);
        // A mask is the first three characters, here the whole prefix, then an ellipsis and the
        // last four. That is enough to tell the two keys apart while `expectKeyNowhereVisible`
        // still holds for both.
        EXPECT_EQ(model().storedKeyMask(), kPrefix + "…zyxw");
        EXPECT_EQ(model().offeredKeyMask(), kPrefix + "…cdef");
        ASSERT_TRUE(sim.setupWindowHost->last());
        EXPECT_TRUE(sim.setupWindowHost->last()->visible) << "the question must be in front of the user";
        EXPECT_EQ(hudText(), kOffered);
        EXPECT_TRUE(sim.sound->played.empty());
        EXPECT_EQ(app->lastError(), "");
        expectKeyNowhereVisible(kNewKey);
        expectKeyNowhereVisible(kOtherKey);

        ASSERT_TRUE(model().onReplaceKey && model().onKeepKey);
        (c.replace ? model().onReplaceKey : model().onKeepKey)();
        EXPECT_FALSE(model().hasKeyOffer());
        // Replacing sends one check and keeping sends none, so the count is `sent + 1` or `sent`.
        const std::size_t expected = sent + (c.reply ? 1 : 0);
        ASSERT_EQ(requestCount(), expected);
        if (c.reply) {
            EXPECT_EQ(lastRequestKey(), kNewKey);
            answerBatch(*c.reply);
        }
        EXPECT_EQ(app->config().apiKey, c.storedAfter);
        EXPECT_EQ(keyInFile(), c.storedAfter);
        // A second answer (a double click) finds nothing left to do.
        model().onReplaceKey();
        EXPECT_EQ(requestCount(), expected);
        // Ends this case's controller, so an answered question cannot carry over into the next
        // launch.
        app.reset();
    }
}

TEST_F(SetupScenario, OnlyALinksDifferentKeyOverAStoredOneAsks)
{
    // The stored key itself, from a link: checked again as before, nothing to choose.
    launchWithKey(kNewKey);
    openLinks({link(kNewKey)});
    EXPECT_FALSE(model().hasKeyOffer());
    ASSERT_EQ(requestCount(), 1u);
    answerBatch(recognised(""));
    EXPECT_EQ(hudText(), kSaved);

    // A typed key replaces the stored one without a question.
    model().onSaveKey(kOtherKey);
    EXPECT_FALSE(model().hasKeyOffer());
    ASSERT_EQ(requestCount(), 2u);
    answerBatch(recognised(""));
    EXPECT_EQ(keyInFile(), kOtherKey);

    // Two links while the question is open: the latest one is on offer.
    const std::string third = kPrefix + "ThirdKey_5555555555-qrst";
    // The stored key is now `kOtherKey`, so both links differ from it and each raises the
    // question. The later one takes the place of the earlier, and the count goes from 2 to 3 only
    // when the user agrees, so the first link's key is never sent.
    openLinks({link(kNewKey), link(third)});
    EXPECT_EQ(model().offeredKeyMask(), kPrefix + "…qrst");
    model().onReplaceKey();
    ASSERT_EQ(requestCount(), 3u);
    EXPECT_EQ(lastRequestKey(), third);
    answerBatch(recognised(""));
    EXPECT_EQ(keyInFile(), third);

    // A broken link leaves an open question as it was.
    openLinks({link(kNewKey)});
    // The dot makes the key malformed. The error is reported, but the offer from the link before
    // must survive it, hence the mask still ending in "cdef".
    openLinks({link(kNewKey + ".")});
    EXPECT_EQ(model().offeredKeyMask(), kPrefix + "…cdef");
    EXPECT_EQ(app->lastError(), kNotAKeyError);
}

// A key the service could never have issued: a link with a page of text as its key.
TEST_F(SetupScenario, AKeyLongerThan1024CharactersFailsTheFormCheck)
{
    launchWithKey("");
    const auto before = fileBytes();
    // Every character is allowed in a key, so length alone can fail the check.
    openLinks({link(kPrefix + std::string(120000, 'A'))});
    advance(0);
    EXPECT_EQ(requestCount(), 0u);
    EXPECT_EQ(app->lastError(), kNotAKeyError);
    EXPECT_EQ(model().keyMessage(), kNotAKeyLine);
    EXPECT_EQ(app->config().apiKey, "");
    EXPECT_EQ(fileBytes(), before);
}

TEST_F(SetupScenario, ControllerGoneBeforeTheReplyChangesNothing)
{
    launchWithKey("");
    openLinks({link(kNewKey)});
    const auto before = fileBytes();
    // A weak pointer watches the controller without keeping it alive. If the pending request held
    // a strong reference, `expired()` would be false after the reset.
    std::weak_ptr<AppDelegate> weak = app;
    auto setup = app->setup(); // the window controller may outlive the controller
    app.reset();
    EXPECT_TRUE(weak.expired()) << "a pending check must not keep the controller alive";

    // The reply reaches a callback whose controller is gone. The file, the sounds and the HUD text
    // must stay as they were, even though the service accepted the key.
    ASSERT_TRUE(sim.httpClient->respond(recognised("")));
    advance(5);
    EXPECT_EQ(fileBytes(), before);
    EXPECT_TRUE(sim.sound->played.empty());
    EXPECT_EQ(hudText(), kChecking);

    // What the setup window still calls does nothing harmful.
    EXPECT_EQ(setup->statusProvider(), (std::pair<bool, std::string>{false, ""}));
    setup->model->onSaveKey(kNewKey);
    setup->model->onFinish();
    EXPECT_EQ(requestCount(), 1u);
}

TEST_F(SetupScenario, RefreshTimerLivesOnlyWhileTheWindowIsOpen)
{
    launchWithKey("");
    advance(1.5); // past the launch check, which opens the window for the missing key
    auto& setup = *app->setup();
    // Showing an open window again must add neither a window nor a timer. The count is taken after
    // both calls, and the later checks expect one timer fewer on closing and a single window in
    // all.
    setup.show();
    setup.show();
    const auto openTimers = sim.mainQueue->validTimerCount();
    ASSERT_TRUE(setup.timer && setup.timer->isValid());

    // The finish button closes the window and stops the refresh.
    model().onFinish();
    EXPECT_FALSE(sim.setupWindowHost->last()->visible);
    EXPECT_EQ(setup.timer, nullptr);
    EXPECT_EQ(sim.mainQueue->validTimerCount(), openTimers - 1);
    // The trust is flipped, not set to a fixed value, so a refresh would be sure to show. Three
    // seconds would give a timer left running time to pick it up.
    const bool trustedBefore = model().ax();
    sim.accessibility->setTrusted(!trustedBefore);
    advance(3);
    EXPECT_EQ(model().ax(), trustedBefore) << "no refresh while closed";

    // Opening refreshes at once: the new trust shows before any virtual time has passed.
    setup.show();
    EXPECT_EQ(model().ax(), !trustedBefore);
    EXPECT_EQ(sim.mainQueue->validTimerCount(), openTimers);
    EXPECT_EQ(sim.setupWindowHost->windows.size(), 1u);
    platform::MenuItem rightControl;
    rightControl.representedObject = "rightControl";
    app->selectHotkey(rightControl);
    advance(1.0);
    EXPECT_EQ(model().hotkeyTitle(), app->hotkeyTitle());
}

TEST_F(SetupScenario, TrustGrantedWhileTheWindowIsOpenShowsWithinASecond)
{
    // `launchReady` would grant everything, so the microphone and the key are set up by hand and
    // accessibility is the one thing missing.
    AppConfig config;
    config.apiKey = kNewKey;
    sim.microphone->setStatus(platform::MicrophoneAccess::granted);
    launch(config);
    advance(1.2); // the launch check opens the window for the missing trust
    ASSERT_TRUE(sim.setupWindowHost->last() && sim.setupWindowHost->last()->visible);
    EXPECT_FALSE(model().allDone());

    // The half second moves the grant off the moment the window opened, so it falls between
    // refreshes. One more second must then be enough to show it.
    advance(0.5);
    sim.accessibility->setTrusted(true);
    advance(1.0);
    EXPECT_TRUE(model().ax());
    EXPECT_TRUE(model().allDone());
}

TEST_F(SetupScenario, MicrophoneButtonAsksOrOpensSettingsByStatus)
{
    struct Case {
        platform::MicrophoneAccess status;
        bool asks;
    };
    // The system is asked just while the user has not answered yet. In each other state, granted
    // included, the button opens the microphone pane, where the choice can be changed.
    for (const Case c : {Case{platform::MicrophoneAccess::notAsked, true},
                         Case{platform::MicrophoneAccess::restricted, false},
                         Case{platform::MicrophoneAccess::denied, false},
                         Case{platform::MicrophoneAccess::granted, false}}) {
        SCOPED_TRACE(static_cast<int>(c.status));
        launchWithKey(kNewKey);
        sim.microphone->setStatus(c.status);
        sim.workspace->openedPanes.clear();
        const int requestsBefore = sim.microphone->requestCount();

        model().onRequestMic();
        EXPECT_EQ(sim.microphone->requestCount() - requestsBefore, c.asks ? 1 : 0);
        EXPECT_EQ(sim.workspace->openedPanes,
                  c.asks ? std::vector<platform::SettingsPane>{}
                         : std::vector<platform::SettingsPane>{platform::SettingsPane::microphone});
        app.reset();
    }
}

TEST_F(SetupScenario, MicrophoneAnswerShowsAtOnceWithoutTheTimer)
{
    launchWithKey(kNewKey);
    sim.microphone->setStatus(platform::MicrophoneAccess::notAsked);
    // The launch granted the microphone, so the model and the menu must first be brought to "not
    // asked". Otherwise the menu text saved below would already be the granted one.
    app->setup()->refresh();
    app->rebuildMenu();
    const auto menuBefore = menuText();
    model().onRequestMic();
    sim.microphone->answer(true);
    EXPECT_EQ(model().mic(), platform::MicrophoneAccess::notAsked)
        << "the answer is handed to the main queue";
    // Runs the queued work without moving the clock, so the change cannot come from the refresh
    // timer.
    advance(0);
    EXPECT_EQ(model().mic(), platform::MicrophoneAccess::granted);
    EXPECT_NE(menuText(), menuBefore);
}

TEST_F(SetupScenario, ButtonsAfterTheControllerIsGoneStillAskTheSystemButOpenNothing)
{
    launchWithKey("");
    sim.microphone->setStatus(platform::MicrophoneAccess::notAsked);
    auto setup = app->setup();
    app.reset();

    // The window's handlers outlive the controller. The permission request still goes out, and its
    // answer must find nothing to update and do no harm.
    setup->model->onRequestMic();
    EXPECT_EQ(sim.microphone->requestCount(), 1);
    sim.microphone->answer(true);
    advance(0);

    sim.microphone->setStatus(platform::MicrophoneAccess::denied);
    setup->model->onRequestMic();
    // The accessibility prompt is still raised, but no pane follows; with a live controller the
    // same button does both, as the next test shows.
    setup->model->onOpenAX();
    EXPECT_EQ(sim.accessibility->promptRequests(), 1);
    EXPECT_TRUE(sim.workspace->openedPanes.empty());
}

TEST_F(SetupScenario, AccessibilityButtonPromptsThenOpensItsPane)
{
    launchWithKey("");
    model().onOpenAX();
    EXPECT_EQ(sim.accessibility->promptRequests(), 1);
    EXPECT_EQ(sim.workspace->openedPanes,
              std::vector<platform::SettingsPane>{platform::SettingsPane::accessibility});
}

TEST_F(SetupScenario, StatusProviderLooksOnlyAtWhetherAKeyIsSet)
{
    AppConfig config;
    // Far too short to pass the form check, yet it counts as a key: the provider asks whether the
    // field is filled, not whether its text is well formed.
    config.apiKey = "not-a-key";
    config.hotkey = "leftPinky";
    launchReady(config);
    const auto [hasKey, title] = app->setup()->statusProvider();
    EXPECT_TRUE(hasKey);
    EXPECT_EQ(title, sim.wording.hotkeyTitles[0]) << "an unknown hotkey counts as right Option";
}

} // namespace
