// What happens to a recognised text: post-processing, the leading space, history, insertion
// into the focused application or our own field, and the error display.

#include "ControllerHarness.h"
#include "support/TestName.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace velmora;
using namespace velmora::testing;
using platform::HudColor;

namespace {

// Sends recognised texts and service failures through a whole controller on the simulated platform
// and checks where they end up: clipboard, paste chord, our own field, history, plaque, icon and
// sounds. A test settles its config first, because launching writes it to the settings file before
// the controller starts. It then either dictates through dictateAndAnswer, which covers recording
// and the HTTP answer, or calls deliver directly and skips both. The choice matters for the error
// and the sounds: starting a recording clears lastError and plays "recordingStarted". The
// simulated platform outlives a controller, so tests that launch several measure against counts
// taken beforehand.
class Delivery : public ControllerHarness {
protected:
    /// Dictates in batch mode and answers with `result`.
    void dictateAndAnswer(platform::HttpResult result)
    {
        // One second of speech plus the 0.2 s tail has to pass first: answerBatch fails the test
        // when no request is pending.
        holdSpeakRelease(1.0);
        answerBatch(std::move(result));
    }
    AppConfig batch()
    {
        // The mode is set explicitly because answerBatch replies through the HTTP client, not
        // through the web socket.
        auto config = readyConfig();
        config.mode = "batch";
        return config;
    }
};

// `message` is only the part that differs between failures; the test appends ". " and the retry
// hint itself. `name` becomes part of the test's name, so it must be unique and made of letters
// and digits.
struct ServiceFailure {
    const char* name;
    platform::HttpResult answer;
    std::string message;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// the struct.
void PrintTo(const ServiceFailure& c, std::ostream* os)
{
    velmora::testing::printCase(c, os);
}

// Delivery already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ServiceFailures : public Delivery, public ::testing::WithParamInterface<ServiceFailure> {};

TEST_P(ServiceFailures, AreShownInTheHudTheIconAndTheMenu)
{
    launchReady(batch());
    dictateAndAnswer(GetParam().answer);
    // The audio is kept for a retry, and the error says so.
    const std::string message = GetParam().message + ". " + AppDelegate::kRetryHint;
    EXPECT_EQ(app->state().kind, State::Kind::idle);
    EXPECT_EQ(app->lastError(), message);
    EXPECT_EQ(icon(), "failed");
    // The closing line break is part of the search, so the menu entry must end with the message
    // and not carry anything after it.
    EXPECT_NE(menuText().find("(off) Ошибка: " + message + "\n"), std::string::npos) << menuText();
    EXPECT_EQ(hudText(), message);
    EXPECT_EQ(sim.hudPanel->dotColor(), HudColor::systemGray);
    EXPECT_TRUE(app->history().empty());
    EXPECT_EQ(pasteChords(), 0u);
    // The plaque stays for 3.5 s: still there after 3.49 s, gone once the next 0.01 s has passed.
    // No simulated time passes between the answer and this line, as answerBatch advances by 0.
    advance(3.49);
    EXPECT_TRUE(sim.hudPanel->visible());
    advance(0.01);
    EXPECT_FALSE(sim.hudPanel->visible());
    // The next dictation works and a successful start clears the error.
    dictateAndAnswer(recognised("снова работает"));
    EXPECT_EQ(sim.pasteboard->plainText(), "снова работает");
    EXPECT_EQ(icon(), "idle");
}

// The two ways a request can fail: an HTTP answer with an error status, and no HTTP answer at all.
// For the 401 the user sees our own wording and not the service's "bad key"; the transport error's
// text is shown as it came.
INSTANTIATE_TEST_SUITE_P(
    Answers, ServiceFailures,
    ::testing::Values(ServiceFailure{"KeyRejected",
                                     sim::SimHttpClient::status(401, R"({"detail":"bad key"})"),
                                     "API-ключ не принят (401)"},
                      ServiceFailure{"NetworkDown",
                                     sim::SimHttpClient::transportError("Нет подключения к Интернету"),
                                     "Нет подключения к Интернету"}),
    [](const auto& instance) { return std::string(instance.param.name); });

TEST_F(Delivery, AnEmptyAnswerReportsNoSpeechWithoutTouchingTheLastError)
{
    launchReady(batch());
    app->showError("прежняя");
    // The answer is not empty as sent, but nothing is left of it after trimming, so it counts as
    // no speech.
    dictateAndAnswer(recognised(" \n "));
    EXPECT_EQ(hudText(), "Речь не распознана");
    EXPECT_EQ(app->lastError(), ""); // cleared by the start, not by the empty answer
    app->showError("прежняя");
    // Calling deliver directly involves no recording start, so the error set just above must
    // survive. This separates the effect of the empty text from that of the start.
    app->deliver("");
    EXPECT_EQ(app->lastError(), "прежняя");
    EXPECT_EQ(pasteChords(), 0u);
}

TEST_F(Delivery, WithoutAccessibilityTheTextStaysOnTheClipboardWithAHint)
{
    // Only the microphone is granted, which recording needs. launchReady would also grant
    // accessibility and so take away the condition under test.
    sim.microphone->setStatus(platform::MicrophoneAccess::granted);
    launch(batch());
    // The old content is HTML only, so the comparison below shows that it was replaced as a whole
    // and that no old type stayed beside the new text.
    sim.pasteboard->copyFromOtherApplication({{{"text/html", "<b>old</b>"}}});
    dictateAndAnswer(recognised("вставьте меня"));

    EXPECT_EQ(sim.pasteboard->contents(), (std::vector<platform::PasteboardItem>{
                                              {{sim::SimPasteboard::kPlainTextType, "вставьте меня"}}}));
    EXPECT_EQ(pasteChords(), 0u);
    EXPECT_EQ(app->lastError(), "Нет Универсального доступа: текст в буфере, вставьте Cmd+V");
    EXPECT_EQ(hudText(), app->lastError());
    EXPECT_EQ(sim.hudPanel->dotColor(), HudColor::systemGray);
    EXPECT_EQ(icon(), "failed");
    EXPECT_EQ(sim.sound->played, std::vector<std::string>{"recordingStarted"}); // no "delivered"
    EXPECT_EQ(app->history(), std::vector<std::string>{"вставьте меня"});
    // Well past the time at which other tests here see the former clipboard restored (0.6 s and 1
    // s).
    advance(5);
    EXPECT_EQ(sim.pasteboard->plainText(), "вставьте меня"); // never restored
}

TEST_F(Delivery, TheUntrustedHintUsesThePlatformWording)
{
    // Set before launch, since the controller receives the platform when it is created. The
    // microphone is not needed, as the text is delivered without a recording.
    sim.wording.noAccessibilityPaste = "Нет доступа к вводу: текст в буфере, вставьте Ctrl+V";
    launch(batch());
    app->deliver("текст");
    EXPECT_EQ(app->lastError(), "Нет доступа к вводу: текст в буфере, вставьте Ctrl+V");
}

TEST_F(Delivery, OurOwnFocusedFieldGetsTheTextDirectly)
{
    launchReady(batch());
    sim.application->active = true;
    sim.application->focusedOwnText = "Проба: X";
    // The offset is in UTF-8 bytes: five Cyrillic letters of two bytes, a colon and a space make
    // 12. With a length of 1 the selection covers just the "X", which the delivered text replaces.
    sim.application->selectionStart = std::string("Проба: ").size();
    sim.application->selectionLength = 1;
    sim.pasteboard->copyFromOtherApplication({{{"text/plain", "чужое"}}});
    // Taken after the foreign copy, so an unchanged count proves the clipboard was not written at
    // all, not even written and put back.
    const long countBefore = sim.pasteboard->currentChangeCount();

    app->deliver("вставка");
    EXPECT_EQ(sim.application->focusedOwnText, "Проба: вставка");
    EXPECT_EQ(sim.pasteboard->currentChangeCount(), countBefore);
    EXPECT_EQ(pasteChords(), 0u);
    EXPECT_EQ(hudText(), "вставка");
    EXPECT_EQ(sim.sound->played, std::vector<std::string>{"delivered"});
}

TEST_F(Delivery, WithRestoreOffTheTextStaysOnTheClipboard)
{
    auto config = batch();
    config.restoreClipboard = false;
    launchReady(config);
    sim.pasteboard->copyFromOtherApplication({{{"text/plain", "чужое"}}});
    app->deliver("моё");
    advance(5);
    EXPECT_EQ(sim.pasteboard->plainText(), "моё");
    // Restoring and pasting are separate: with restore off the chord is still sent once.
    EXPECT_EQ(pasteChords(), 1u);
}

TEST_F(Delivery, TheChordFollowsTheFocusedApplicationAndTheSettingsTable)
{
    // `primaryToo` tells whether the text must also be put into the primary selection, which is
    // where xterm takes its Shift+Insert paste from.
    struct Case {
        const char* name;
        platform::FocusedApplicationInfo app;
        std::map<std::string, std::string> table;
        platform::KeyCode key;
        platform::ModifierFlags flags;
        bool primaryToo;
    };
    namespace key = platform::key;
    constexpr auto ctrl = platform::modifier::control, shift = platform::modifier::shift;
    // The fourth case has a name that says nothing, so the flag beside it has to make it a
    // terminal. The last repeats xterm with a table entry: Ctrl+V then replaces Shift+Insert, and
    // with it goes the need to touch the primary selection.
    const std::vector<Case> cases{
        {"an editor", {{"gedit", "Gedit"}, false}, {}, key::v, ctrl, false},
        {"a VTE terminal", {{"xfce4-terminal", "Xfce4-terminal"}, false}, {}, key::v, ctrl | shift, false},
        {"xterm", {{"xterm", "XTerm"}, false}, {}, key::insert, shift, true},
        {"a terminal known by its role only", {{"myterm"}, true}, {}, key::v, ctrl | shift, false},
        {"the user's table wins", {{"xterm", "XTerm"}, false}, {{"XTerm", "ctrl+v"}}, key::v, ctrl, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The former controller must be gone before the next one starts on the same simulated
        // platform.
        app.reset();
        auto config = batch();
        config.pasteChords = c.table;
        // A fresh primary selection for each case, so a text left by one case cannot satisfy the
        // next.
        sim.pasteboard->primary = std::make_shared<sim::SimPasteboard>();
        sim.pasteboard->primary->copyFromOtherApplication({{{"text/plain;charset=utf-8", "выделено"}}});
        sim.focusedApplication->current = c.app;
        launchReady(config);
        // The key synth keeps its events over all cases. With two events already there, this
        // case's key-down is at index 2 and its key-up at index 3.
        const auto posted = sim.keySynth->posted().size();
        app->deliver("текст");
        ASSERT_EQ(sim.keySynth->posted().size(), posted + 2);
        const auto& down = sim.keySynth->posted()[posted];
        EXPECT_EQ(down.keyCode, c.key);
        EXPECT_EQ(down.flags, c.flags);
        EXPECT_EQ(sim.pasteboard->primary->plainText(), c.primaryToo ? "текст" : "выделено");
        // Whatever the chord, the user's selection must be back after 0.6 s; for xterm this is a
        // real restore, for the others it was never replaced.
        advance(0.6);
        EXPECT_EQ(sim.pasteboard->primary->plainText(), "выделено");
    }
}

TEST_F(Delivery, FeedbackFollowsTheHudAndSoundSettings)
{
    auto config = batch();
    config.showHUD = false;
    config.sounds = false;
    launchReady(config);
    dictateAndAnswer(recognised("тихо"));
    EXPECT_EQ(sim.pasteboard->plainText(), "тихо");
    // Zero builds is stricter than a hidden plaque: with the HUD off the panel is not even
    // created.
    EXPECT_EQ(sim.hudPanel->buildCount(), 0);
    EXPECT_TRUE(sim.sound->played.empty());
}

// An owner whose data could not all be taken in time: the text still lands, and the plaque says
// that the former clipboard will come back only in part, without turning it into an error.
TEST_F(Delivery, AFormerClipboardKeptInPartIsToldInThePlaque)
{
    const std::string message = "Прежний буфер обмена сохранён не полностью.";
    for (const bool showHUD : {true, false}) {
        SCOPED_TRACE(showHUD ? "plaque on" : "plaque off");
        app.reset();
        auto config = batch();
        config.showHUD = showHUD;
        launchReady(config);
        // The panel's history runs on through both rounds. Without this starting point the second
        // round would find the message shown in the first.
        const auto hudTexts = sim.hudPanel->textHistory().size();
        const auto chords = pasteChords();
        // The `false` marks the copied content as not completely read.
        sim.pasteboard->copyFromOtherApplication({{{"text/plain", "чужое"}}}, false);
        dictateAndAnswer(recognised("текст"));
        EXPECT_EQ(sim.pasteboard->plainText(), "текст");
        EXPECT_EQ(pasteChords(), chords + 1);
        EXPECT_EQ(app->lastError(), "");
        EXPECT_EQ(icon(), "idle");
        if (showHUD) {
            EXPECT_EQ(hudText(), message);
            EXPECT_EQ(sim.hudPanel->dotColor(), HudColor::systemGray);
            advance(3.49);
            EXPECT_TRUE(sim.hudPanel->visible());
            advance(0.01);
            EXPECT_FALSE(sim.hudPanel->visible());
        } else {
            const auto& texts = sim.hudPanel->textHistory();
            EXPECT_EQ(std::find(texts.begin() + long(hudTexts), texts.end(), message), texts.end());
        }
        // What could be read still comes back.
        advance(1);
        EXPECT_EQ(sim.pasteboard->contents(),
                  (std::vector<platform::PasteboardItem>{{{"text/plain", "чужое"}}}));
    }
}

TEST_F(Delivery, ReplacementsFromTheSettingsApply)
{
    auto config = batch();
    config.replacements = {{"тчк", "."}, {"зпт", ","}};
    launchReady(config);
    app->deliver("раз зпт два тчк");
    // Only the words themselves are replaced; the spaces around them stay, hence the space before
    // the comma and the full stop.
    EXPECT_EQ(sim.pasteboard->plainText(), "раз , два .");
}

TEST_F(Delivery, HistoryKeepsTheFifteenNewestTrimmedPhrasesWithRepeats)
{
    launchReady(batch());
    sim.accessibility->focusText("x", {1, 0}); // a letter before the caret: a space is added
    for (int i = 1; i <= 16; ++i)
        app->deliver("фраза " + std::to_string(i));
    app->deliver("фраза 16");
    // Seventeen deliveries were made: phrases 1 to 16, then 16 again. The fifteen newest are 16
    // twice and 15 down to 3, so 1 and 2 have dropped out and the repeat was not merged.
    ASSERT_EQ(app->history().size(), 15u);
    EXPECT_EQ(app->history().front(), "фраза 16");
    EXPECT_EQ(app->history()[1], "фраза 16");
    EXPECT_EQ(app->history().back(), "фраза 3");
    // The added space goes to the clipboard only; the history entry above is without it.
    EXPECT_EQ(sim.pasteboard->plainText(), " фраза 16");
}

struct LeadingSpaceCase {
    const char* name;
    std::optional<std::string> field; // nothing: no focused text element
    // Counted in characters, not UTF-8 bytes: the end of "Привет" is 6, although it takes 12
    // bytes.
    long caret;
    long selection;
    std::string text;
    bool space;
};
void PrintTo(const LeadingSpaceCase& c, std::ostream* os)
{
    velmora::testing::printCase(c, os);
}

class LeadingSpace : public Delivery, public ::testing::WithParamInterface<LeadingSpaceCase> {};

TEST_P(LeadingSpace, IsAddedOnlyBetweenAWordAndAWord)
{
    const auto& c = GetParam();
    launchReady(batch());
    if (c.field)
        sim.accessibility->focusText(*c.field, {c.caret, c.selection});
    else
        sim.accessibility->focusNonText();
    // The expected space shows in the clipboard and the plaque alike, while the history keeps the
    // bare text.
    app->deliver(c.text);
    EXPECT_EQ(sim.pasteboard->plainText(), (c.space ? " " : "") + c.text);
    EXPECT_EQ(hudText(), (c.space ? " " : "") + c.text);
    EXPECT_EQ(app->history().front(), c.text);
}

// Both sides must agree: the character before the caret must not be a space, line break, opening
// bracket, straight quote, slash or hyphen, and the text must start with a letter or a number,
// which includes ½, Ⅻ and ٣. In SelectionLooksBeforeItsStart, caret 3 with length 2 selects "de",
// so the "c" before it decides. With the caret at 0, or without a text element, there is nothing
// before it and no space is added.
INSTANTIATE_TEST_SUITE_P(
    Cases, LeadingSpace,
    ::testing::Values(LeadingSpaceCase{"LetterThenLetter", "Привет", 6, 0, "мир", true},
                      LeadingSpaceCase{"FullStopThenLetter", "Конец.", 6, 0, "Начало", true},
                      LeadingSpaceCase{"FullStopThenDigit", "Итак.", 5, 0, "5 штук", true},
                      LeadingSpaceCase{"ClosingGuillemet", "«да»", 4, 0, "нет", true},
                      LeadingSpaceCase{"CurlyOpeningQuoteIsNotAnException", "\u201C", 1, 0, "a", true},
                      LeadingSpaceCase{"CombiningMarkBefore", "cafe\u0301", 5, 0, "ok", true},
                      LeadingSpaceCase{"SelectionLooksBeforeItsStart", "abcdef", 3, 2, "x", true},
                      LeadingSpaceCase{"TextStartsWithFraction", "a", 1, 0, "½ литра", true},
                      LeadingSpaceCase{"TextStartsWithRomanNumeral", "глава", 5, 0, "Ⅻ", true},
                      LeadingSpaceCase{"TextStartsWithArabicIndicDigit", "a", 1, 0, "٣", true},
                      LeadingSpaceCase{"Space", "a ", 2, 0, "b", false},
                      LeadingSpaceCase{"NoBreakSpace", "a\u00A0", 2, 0, "b", false},
                      LeadingSpaceCase{"LineBreak", "a\n", 2, 0, "b", false},
                      LeadingSpaceCase{"LeftParenthesis", "(", 1, 0, "b", false},
                      LeadingSpaceCase{"LeftBracket", "[", 1, 0, "b", false},
                      LeadingSpaceCase{"LeftBrace", "{", 1, 0, "b", false},
                      LeadingSpaceCase{"LeftGuillemet", "«", 1, 0, "b", false},
                      LeadingSpaceCase{"QuotationMark", "\"", 1, 0, "b", false},
                      LeadingSpaceCase{"Apostrophe", "'", 1, 0, "b", false},
                      LeadingSpaceCase{"Solidus", "/", 1, 0, "b", false},
                      LeadingSpaceCase{"HyphenMinus", "-", 1, 0, "b", false},
                      LeadingSpaceCase{"TextStartsWithComma", "a", 1, 0, ", да", false},
                      LeadingSpaceCase{"TextStartsWithEmoji", "a", 1, 0, "👍", false},
                      LeadingSpaceCase{"CaretAtTheStart", "abc", 0, 0, "b", false},
                      LeadingSpaceCase{"NoTextElement", std::nullopt, 0, 0, "b", false}),
    [](const auto& instance) { return std::string(instance.param.name); });

TEST_F(Delivery, LeadingSpaceSettingOffAddsNone)
{
    auto config = batch();
    config.addLeadingSpace = false;
    launchReady(config);
    // The same situation as LetterThenLetter, which does get a space, so only the setting can be
    // the reason for its absence.
    sim.accessibility->focusText("слово", {5, 0});
    app->deliver("ещё");
    EXPECT_EQ(sim.pasteboard->plainText(), "ещё");
}

TEST_F(Delivery, TheHudShowsTheLast160ClustersOfALongText)
{
    auto config = batch();
    // A leading space is shown in the plaque too and would take up one of the 160 clusters counted
    // here.
    config.addLeadingSpace = false;
    launchReady(config);
    const std::string flag = "🇷🇺";          // two code points, one cluster
    const std::string accented = "e\u0301"; // two code points, one cluster
    std::string tail;
    // Each round adds two clusters, so the tail has 158; the flag in front and the "b" at the end
    // make it 160.
    for (int i = 0; i < 79; ++i)
        tail += accented + "a";
    // 160 clusters: flag + 159 more; the flag and the combining marks sit at the cut.
    const std::string exactly160 = flag + tail + "b";
    app->deliver(exactly160);
    EXPECT_EQ(hudText(), exactly160);

    // 161 clusters: the "x" falls away and the ellipsis is put in front of the 160 that remain,
    // not in place of one of them.
    app->deliver("x" + exactly160);
    EXPECT_EQ(hudText(), "…" + exactly160);

    app->deliver(accented + exactly160);
    EXPECT_EQ(hudText(), "…" + exactly160) << "the combining mark goes with its letter";
    EXPECT_EQ(sim.pasteboard->plainText(), accented + exactly160) << "only the plaque is shortened";
}

TEST_F(Delivery, UnusualTextsAreDeliveredIntact)
{
    auto config = batch();
    config.addLeadingSpace = false;
    launchReady(config);
    // The literal is split before the "b" because a hex escape takes in every hex digit that
    // follows: "\x1Bb" would be read as one number.
    const std::string control = std::string("a\x01\x1B") + "b 🙂 e\u0301";
    app->deliver(control);
    EXPECT_EQ(sim.pasteboard->plainText(), control);

    // Whole phrases of 26 bytes are added, so the text never ends inside a UTF-8 character and
    // passes 1 MiB at 1,048,580 bytes. It ends in exactly one space, the single byte that trimming
    // removes.
    std::string huge;
    while (huge.size() < 1024 * 1024)
        huge += "длинный текст ";
    app->deliver(huge);
    EXPECT_EQ(sim.pasteboard->plainText()->size(), huge.size() - 1); // trailing space trimmed
    EXPECT_EQ(app->history().front().size(), huge.size() - 1);
    EXPECT_EQ(pasteChords(), 2u);
}

} // namespace
