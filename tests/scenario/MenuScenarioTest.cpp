// The status item: its icon, the menu as the user reads it, and what each menu item does.

#include "ControllerHarness.h"
#include "support/TestName.h"

#include "desktop/HotkeyMonitor.h"
#include "onboarding/SetupWindowController.h"

#include <gtest/gtest.h>

#include "config/BuildConfig.h"

#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>

using namespace velmora;
using namespace velmora::testing;

namespace {

// Base of the menu tests. They act by clicking item titles from the top menu downwards and compare
// three things: the menu, the configuration in memory and the one on disk.
class Menu : public ControllerHarness {
protected:
    // Returns false when the click has no effect, as for a disabled item. Tests wrap it in
    // ASSERT_TRUE so that a changed title stops them at once.
    bool click(const std::vector<std::string>& path) { return sim.statusItem()->click(path); }
    // Reads the file anew on each call, so a value seen here was really written, while
    // app->config() shows what is in memory.
    AppConfig savedConfig() { return AppConfig::load(*sim.paths).config; }
};

// The whole menu is compared as text: [x] is a checked item, (off) a disabled one, and the value
// the item carries follows the arrow. The space after the arrow of the default microphone belongs
// to the expected text, so an editor that trims line ends breaks this test. There is no list of
// recent phrases, because the history is empty.
TEST_F(Menu, ReadyStateReadsAsExpected)
{
    launchReady();
    EXPECT_EQ(menuText(), R"((off) Готово: зажмите Правый Option ⌥
---
Горячая клавиша ▸
  [x] Правый Option ⌥ → rightOption
  Fn / Globe → fn
  Правый Command ⌘ → rightCommand
  Правый Control ⌃ → rightControl
Режим распознавания ▸
  [x] Потоковый (текст во время речи) → stream
  Пакетный (после отпускания) → batch
Микрофон ▸
  [x] По умолчанию (системный) → 
[x] Короткое нажатие: старт, повторное: стоп → tapToToggle
[x] Восстанавливать буфер обмена → restoreClipboard
[x] Плашка с текстом → showHUD
[x] Звуки → sounds
Запускать при входе в систему → launchAtLogin
---
Настройка и проверка… ⌘,
Открыть config.json
Перечитать config.json
Разрешения ▸
  ✓ Микрофон
  ✓ Универсальный доступ
  Мониторинг ввода
---
Выйти ⌘q
)");
    EXPECT_EQ(icon(), "idle");
    EXPECT_EQ(sim.statusItem()->accessibilityDescription, "Velmora");
    EXPECT_EQ(sim.statusItem()->title, "");
}

// A broken settings file and an error that stands each get a line under the status; the
// permission marks say what is missing. (Every other line of a troubled menu: MenuModelTest.)
TEST_F(Menu, TroubledStateShowsEveryExtraLine)
{
    // The file is valid JSON, but prettify holds a string where a boolean belongs, and that is
    // enough for the load to fail.
    writeSettingsFile(R"({"apiKey": "kv_x", "prettify": "yes"})");
    sim.loginItem->currentStatus = 1;
    launchWithFile(); // no trust, microphone not asked
    app->showError("Сбой");
    ASSERT_TRUE(app->configError());
    const std::string broken = *app->configError();
    // rfind with position 0 can match at the start only, so this reads as "begins with". The
    // reason after the prefix is left open.
    EXPECT_EQ(broken.rfind("config.json не читается: ", 0), 0u);
    const std::string text = menuText();
    // Everything before the first separator is compared, so an additional status line or another
    // order fails as well.
    EXPECT_EQ(text.substr(0, text.find("---")), "(off) config.json с ошибкой\n"
                                                "(off) " +
                                                    broken + "\n(off) Ошибка: Сбой\n");
    EXPECT_NE(text.find("[x] Запускать при входе в систему → launchAtLogin"), std::string::npos);
    EXPECT_NE(text.find("Разрешения ▸\n  ✗ Микрофон\n  ✗ Универсальный доступ\n"), std::string::npos);
}

// The first line expected for a given mix of key, trust and microphone access.
struct StatusLineCase {
    const char* name;
    bool key;
    bool trusted;
    platform::MicrophoneAccess mic;
    std::string line;
};
void PrintTo(const StatusLineCase& c, std::ostream* os)
{
    velmora::testing::printCase(c, os);
}

class StatusLine : public Menu, public ::testing::WithParamInterface<StatusLineCase> {};

// The line is informative only, so it has to be disabled in each of the states.
TEST_P(StatusLine, NamesTheFirstMissingThing)
{
    const auto& c = GetParam();
    launchWith(c.key, c.trusted, c.mic);
    EXPECT_EQ(sim.statusItem()->menu.at(0).title, c.line);
    EXPECT_FALSE(sim.statusItem()->menu.at(0).enabled);
}

// The rows prove the order of precedence. The first lacks key, trust and microphone and names the
// key; the second lacks trust and microphone and names trust; the third lacks the microphone
// alone.
INSTANTIATE_TEST_SUITE_P(
    States, StatusLine,
    ::testing::Values(StatusLineCase{"NoKeyComesFirst", false, false, platform::MicrophoneAccess::notAsked,
                                     "Нет API-ключа"},
                      StatusLineCase{"NoTrust", true, false, platform::MicrophoneAccess::notAsked,
                                     "Нужен Универсальный доступ"},
                      StatusLineCase{"MicrophoneRestricted", true, true,
                                     platform::MicrophoneAccess::restricted, "Нужен доступ к микрофону"},
                      StatusLineCase{"Ready", true, true, platform::MicrophoneAccess::granted,
                                     "Готово: зажмите Правый Option ⌥"}),
    [](const auto& instance) { return std::string(instance.param.name); });

// A choice has to take effect in four places: the file, the watched key, the check marks and the
// menu text. The Fn press shows that no restart is needed.
TEST_F(Menu, ChoosingFnSavesItAndWatchesFnAtOnce)
{
    launchReady();
    ASSERT_TRUE(click({"Горячая клавиша", "Fn / Globe"}));
    EXPECT_EQ(savedConfig().hotkey, "fn");
    EXPECT_EQ(app->hotkey()->kind, HotkeyKind::fn);
    EXPECT_TRUE(sim.statusItem()->find({"Горячая клавиша", "Fn / Globe"})->checked);
    EXPECT_FALSE(sim.statusItem()->find({"Горячая клавиша", "Правый Option ⌥"})->checked);

    sim.keyMonitor->sendToOtherApplication(
        sim::SimKeyMonitor::flagsChanged(platform::key::fn, platform::modifier::fn));
    EXPECT_EQ(app->state().kind, State::Kind::holding);
    // The disabled first line starts with "(off) ", which is 6 bytes long, so the recording text
    // must follow right at offset 6.
    EXPECT_EQ(menuText().find("Идёт запись: отпустите Fn / Globe"), 6u);
}

// Handlers get items with a value that names no hotkey or setting, and items with no value at all.
// Neither may change anything.
TEST_F(Menu, AChoiceThatIsNoKindIsIgnored)
{
    launchReady();
    platform::MenuItem item;
    item.representedObject = "leftShift";
    app->selectHotkey(item);
    item.representedObject.reset();
    app->selectHotkey(item);
    app->selectMode(item);
    app->toggleSetting(item);
    item.representedObject = "unknownSetting";
    app->toggleSetting(item);
    // Both comparisons are needed: this one shows that memory and file agree, the next that they
    // still hold what the launch started with.
    EXPECT_EQ(app->config(), savedConfig());
    EXPECT_EQ(app->config(), readyConfig());
}

TEST_F(Menu, ModeChoiceIsSavedAndChecked)
{
    launchReady();
    ASSERT_TRUE(click({"Режим распознавания", "Пакетный (после отпускания)"}));
    EXPECT_EQ(savedConfig().mode, "batch");
    EXPECT_TRUE(sim.statusItem()->find({"Режим распознавания", "Пакетный (после отпускания)"})->checked);
}

// Each setting starts switched on, so the first click must give false and the second true. The
// pointer to member ties a menu title to its field; a new toggle needs just one more row.
TEST_F(Menu, EachToggleFlipsItsSettingAndWritesTheFile)
{
    launchReady();
    const std::vector<std::pair<std::string, bool AppConfig::*>> toggles{
        {"Короткое нажатие: старт, повторное: стоп", &AppConfig::tapToToggle},
        {"Восстанавливать буфер обмена", &AppConfig::restoreClipboard},
        {"Плашка с текстом", &AppConfig::showHUD},
        {"Звуки", &AppConfig::sounds},
    };
    for (const auto& [title, field] : toggles) {
        SCOPED_TRACE(title);
        ASSERT_TRUE(click({title}));
        EXPECT_FALSE(savedConfig().*field);
        EXPECT_FALSE(sim.statusItem()->find({title})->checked);
        ASSERT_TRUE(click({title}));
        EXPECT_TRUE(savedConfig().*field);
        EXPECT_TRUE(sim.statusItem()->find({title})->checked);
    }
}

TEST_F(Menu, AFailedSaveIsReportedAndTheChangeStaysInMemory)
{
    launchReady();
    // /dev/null is a device, so no folder can be created below it and the save fails whatever
    // rights the test runs with.
    sim.paths->setApplicationSupportDirectory("/dev/null/cannot-be-a-folder");
    ASSERT_TRUE(click({"Звуки"}));
    // The switch stays off in memory although the file was not written, so the user's choice holds
    // for this run.
    EXPECT_FALSE(app->config().sounds);
    EXPECT_EQ(app->lastError().rfind("Не удалось сохранить config.json: ", 0), 0u) << app->lastError();
    // The message must be longer than its prefix, that is, it has to contain a reason. The wording
    // of the reason depends on the system and is not compared.
    EXPECT_GT(app->lastError().size(), std::string("Не удалось сохранить config.json: ").size());
    EXPECT_NE(menuText().find("(off) Ошибка: Не удалось сохранить config.json: "), std::string::npos);
    EXPECT_EQ(icon(), "idle"); // the icon is not redrawn for this
}

// The name serves both as the trace text and as the name of a folder, so it must be usable in a
// path. The change is the user action expected to cause the first save.
struct KeepFileCase {
    const char* name;
    std::function<void()> change;
};

// The desktop's token for the paste keys' consent arrives by itself, not from the user: it is
// saved like any setting, but never moves a file that did not load out of the way.
TEST_F(Menu, ARemoteDesktopTokenIsSavedButLeavesABrokenFileAlone)
{
    // The first half is the ordinary case: with a readable file the token is written and the key
    // beside it survives.
    grantEverything();
    launch(readyConfig());
    app->keepRemoteDesktopToken("restore-token-1");
    EXPECT_EQ(savedConfig().remoteDesktopRestoreToken, "restore-token-1");
    EXPECT_EQ(savedConfig().apiKey, kKey);

    const std::string mine = R"({"apiKey": "kv_mine", "prettify": "yes"})";
    writeSettingsFile(mine);
    // The reload makes the controller notice the broken file. Until then it would still be working
    // with the settings it loaded at launch.
    ASSERT_TRUE(click({"Перечитать config.json"}));
    ASSERT_TRUE(app->configError());
    app->keepRemoteDesktopToken("restore-token-2");
    // The token is usable in this run, even though the file below must keep its exact content.
    EXPECT_EQ(app->config().remoteDesktopRestoreToken, "restore-token-2");
    std::ifstream in(AppConfig::filePath(*sim.paths));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), mine);
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator(AppConfig::folderPath(*sim.paths)))
        ++files;
    // A single entry means that no copy was set aside and no temporary file stayed behind.
    EXPECT_EQ(files, 1u);
}

// One wrong type in the file must not cost the user the key, replacements and language the
// file also holds: whatever saves first moves the file aside and says where.
TEST_F(Menu, TheFirstSaveAfterAFailedLoadMovesTheFileAsideAndSaysWhere)
{
    // Only prettify is wrong here. The key, the language and the replacements are what the user
    // would lose if the file were overwritten.
    const std::string mine =
        R"({"apiKey": "kv_mine", "prettify": "yes", "language": "ru", "replacements": {"вэ": "V"}})";
    // Three different ways to reach a first save. All of them have to pass through the same step
    // that moves the file aside.
    const std::vector<KeepFileCase> cases = {
        {"a toggle", [this] { ASSERT_TRUE(click({"Звуки"})); }},
        {"a hotkey choice",
         [this] {
             ASSERT_TRUE(click({"Горячая клавиша", "Fn / Globe"}));
         }},
        {"an accepted key",
         [this] {
             // The key from the link is checked by a request before it is saved. An empty
             // recognised text is a sufficient answer, since it is the acceptance that counts.
             const std::string key = std::string(build::kKeyPrefix) + "NewKey_0123456789-abcdef";
             ASSERT_TRUE(sim.application->openURLs({"velmora://setup?key=" + key}));
             answerBatch(recognised(""));
             EXPECT_EQ(savedConfig().apiKey, key);
         }},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // Each case gets its own folder, otherwise the files of the previous one would be counted
        // below.
        sim.paths->setApplicationSupportDirectory(sim.paths->root() + "/" + test.name);
        const std::string folder = AppConfig::folderPath(*sim.paths);
        grantEverything();
        writeSettingsFile(mine);
        launchWithFile();
        ASSERT_TRUE(app->configError());

        test.change();
        std::vector<std::filesystem::path> kept;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.path().filename() != "config.json")
                kept.push_back(entry.path());
        // Exactly one file besides config.json: the one moved aside. Its name is not fixed by the
        // test, which takes it from the folder and expects the message to contain it.
        ASSERT_EQ(kept.size(), 1u);
        std::ifstream in(kept[0]);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), mine);
        // The message remains in configError after the successful save, because it is how the user
        // learns where the old file went. It is not an error of saving, so lastError stays empty.
        EXPECT_EQ(app->configError(), "config.json с ошибкой перенесён в " + kept[0].string());
        EXPECT_NE(menuText().find("(off) config.json с ошибкой перенесён в " + kept[0].string() + "\n"),
                  std::string::npos);
        EXPECT_EQ(app->lastError(), "");

        // The new file is ours now: later saves replace it as usual.
        ASSERT_TRUE(click({"Плашка с текстом"}));
        std::size_t files = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
            ++files;
        // The file set aside and the new config.json. A third entry would mean that the second
        // save had moved the controller's own file away.
        EXPECT_EQ(files, 2u);
        EXPECT_FALSE(savedConfig().showHUD);
    }
}

TEST_F(Menu, ASaveOverAnUnreadableFileFailsAndLeavesItThere)
{
    std::filesystem::create_directories(AppConfig::folderPath(*sim.paths));
    const std::string file = AppConfig::filePath(*sim.paths);
    // A FIFO exists under the right name but is no regular file. Opening it for reading in the
    // usual way would block for want of a writer, so its type has to be noticed beforehand.
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    grantEverything();
    launchWithFile(); // writes nothing over it
    ASSERT_TRUE(std::filesystem::is_fifo(file));
    ASSERT_TRUE(click({"Звуки"}));
    EXPECT_FALSE(app->config().sounds);
    EXPECT_EQ(app->lastError(), "Не удалось сохранить config.json: это не обычный файл");
    EXPECT_TRUE(std::filesystem::is_fifo(file));
    // Nothing was moved aside and no temporary file was left: the FIFO is the single entry.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(AppConfig::folderPath(*sim.paths)),
                            std::filesystem::directory_iterator{}),
              1);
}

// One status of the login item with the call expected from a click and the check mark afterwards;
// fails makes that call return an error.
struct LoginCase {
    const char* name;
    int status;
    bool fails;
    std::string call;
    bool checkedAfter;
};
void PrintTo(const LoginCase& c, std::ostream* os)
{
    velmora::testing::printCase(c, os);
}

class LoginItem : public Menu, public ::testing::WithParamInterface<LoginCase> {};

TEST_P(LoginItem, SwitchesByItsStatus)
{
    const auto& c = GetParam();
    launchReady();
    // Set after the launch, so the click has to act on the current status and not on the one the
    // menu was built with.
    sim.loginItem->currentStatus = c.status;
    if (c.fails) {
        // Both directions fail alike; the recorded call then tells which one was tried.
        sim.loginItem->failRegister = platform::PlatformError{"SimLogin", 1, "Операция не разрешена"};
        sim.loginItem->failUnregister = sim.loginItem->failRegister;
    }
    const auto fileBefore = savedConfig();
    ASSERT_TRUE(click({"Запускать при входе в систему"}));
    EXPECT_EQ(sim.loginItem->calls, std::vector<std::string>{c.call});
    EXPECT_EQ(sim.statusItem()->find({"Запускать при входе в систему"})->checked, c.checkedAfter);
    EXPECT_EQ(app->lastError(), c.fails ? "Автозапуск: Операция не разрешена" : "");
    // The login item belongs to the system, so switching it must leave the settings file
    // unchanged.
    EXPECT_EQ(savedConfig(), fileBefore);
}

// Status 1 alone leads to unregister; 0, 2 and 3 lead to register. After a failure the mark shows
// the status that still holds: unchecked when registering failed from 2, checked when
// unregistering failed from 1.
INSTANTIATE_TEST_SUITE_P(Statuses, LoginItem,
                         ::testing::Values(LoginCase{"NotRegistered", 0, false, "register", true},
                                           LoginCase{"Enabled", 1, false, "unregister", false},
                                           LoginCase{"AwaitingApproval", 2, false, "register", true},
                                           LoginCase{"NotFound", 3, false, "register", true},
                                           LoginCase{"RegisterFails", 2, true, "register", false},
                                           LoginCase{"UnregisterFails", 1, true, "unregister", true}),
                         [](const auto& instance) { return std::string(instance.param.name); });

TEST_F(Menu, ClickingARecentPhraseCopiesAllOfIt)
{
    launchReady();
    // 61 characters, one more than a title shows. The item reads 60 times x and an ellipsis, while
    // the click must still yield the final letter.
    const std::string phrase = std::string(60, 'x') + "ё";
    app->deliver(phrase);
    ASSERT_TRUE(click({"Последние фразы (клик копирует)", std::string(60, 'x') + "…"}));
    EXPECT_EQ(sim.pasteboard->plainText(), phrase);
}

// A flag is two code points and 8 bytes in UTF-8, so sixty of them are 120 code points and 480
// bytes, yet 60 characters to the reader. That title must stay whole. The second phrase adds e
// with a combining accent, one more character, and is cut to the sixty flags.
TEST_F(Menu, PhraseTitlesCountUserPerceivedCharacters)
{
    launchReady();
    std::string sixtyFlags;
    for (int i = 0; i < 60; ++i)
        sixtyFlags += "🇷🇺";
    app->deliver(sixtyFlags);
    app->deliver(sixtyFlags + "e\u0301");
    auto* phrases = sim.statusItem()->find({"Последние фразы (клик копирует)"});
    ASSERT_TRUE(phrases);
    // The newest phrase comes first, so the longer one, delivered last, is at index 0.
    EXPECT_EQ(phrases->submenu->at(0).title, sixtyFlags + "…");
    EXPECT_EQ(phrases->submenu->at(1).title, sixtyFlags);
}

TEST_F(Menu, OpeningTheSettingsFileCreatesItFirst)
{
    launchReady();
    // Moves one setting away from its starting value. Without that, a file created from defaults
    // could not be told from one written from memory.
    ASSERT_TRUE(click({"Звуки"})); // the current settings are what gets written
    std::filesystem::remove(AppConfig::filePath(*sim.paths));
    ASSERT_TRUE(click({"Открыть config.json"}));
    EXPECT_EQ(sim.workspace->openedFiles, std::vector<std::string>{AppConfig::filePath(*sim.paths)});
    EXPECT_FALSE(savedConfig().sounds);
}

TEST_F(Menu, OpeningTheSettingsFileKeepsAnExistingFile)
{
    launchReady();
    // The file now differs from the settings in memory. Opening it must not write those back, or
    // the user's edit would be lost.
    writeSettingsFile(R"({"apiKey": "kv_hand_edited"})");
    ASSERT_TRUE(click({"Открыть config.json"}));
    EXPECT_EQ(savedConfig().apiKey, "kv_hand_edited");
    EXPECT_EQ(sim.workspace->openedFiles.size(), 1u);
}

TEST_F(Menu, ReloadTakesTheFileAndClearsTheErrorEvenWhenTheFileIsBroken)
{
    launchReady();
    app->showError("Сбой");
    // Valid JSON, but an array where an object is expected, so the load fails.
    writeSettingsFile("[1, 2]");
    ASSERT_TRUE(click({"Перечитать config.json"}));
    EXPECT_EQ(app->lastError(), "");
    EXPECT_EQ(icon(), "idle");
    EXPECT_EQ(sim.statusItem()->menu.at(0).title, "config.json с ошибкой");
    // After a failed reload the controller runs on plain defaults; the settings it had before are
    // not kept.
    EXPECT_EQ(app->config(), AppConfig{});

    // A repaired file clears the error with one more reload, and the hotkey it names is watched
    // and shown at once.
    writeSettingsFile(R"({"apiKey": "kv_fixed", "hotkey": "rightCommand"})");
    ASSERT_TRUE(click({"Перечитать config.json"}));
    EXPECT_FALSE(app->configError());
    EXPECT_EQ(app->config().apiKey, "kv_fixed");
    EXPECT_EQ(app->hotkey()->kind, HotkeyKind::rightSuper);
    EXPECT_EQ(sim.statusItem()->menu.at(0).title, "Готово: зажмите Правый Command ⌘");
}

// Panes are recorded in the order of the clicks, so the list proves that each item opens its own
// pane.
TEST_F(Menu, PrivacySetupAndQuitItemsDoWhatTheySay)
{
    launchReady();
    ASSERT_TRUE(click({"Разрешения", "✓ Микрофон"}));
    ASSERT_TRUE(click({"Разрешения", "✓ Универсальный доступ"}));
    ASSERT_TRUE(click({"Разрешения", "Мониторинг ввода"}));
    using platform::SettingsPane;
    EXPECT_EQ(sim.workspace->openedPanes,
              (std::vector<SettingsPane>{SettingsPane::microphone, SettingsPane::accessibility,
                                         SettingsPane::inputMonitoring}));

    ASSERT_TRUE(click({"Настройка и проверка…"}));
    ASSERT_TRUE(sim.setupWindowHost->last());
    EXPECT_TRUE(sim.setupWindowHost->last()->visible);

    EXPECT_FALSE(click({"Готово: зажмите Правый Option ⌥"})) << "the status line is not clickable";
    ASSERT_TRUE(click({"Выйти"}));
    // The simulated application only counts the request, which lets the test go on after Quit.
    EXPECT_EQ(sim.application->terminations, 1);
}

// A keyboard that never reports Fn: the menu offers no hotkey that could never fire.
TEST_F(Menu, AHotkeyTheKeyboardCannotReportIsDisabled)
{
    // The flags follow the order of the hotkeys in the menu, so the second one is Fn. They are set
    // before the launch because the menu is built then.
    sim.wording.hotkeyAvailable = {true, false, true, true};
    launchReady();
    const std::string text = menuText();
    EXPECT_NE(text.find("  (off) Fn / Globe (недоступна на этой клавиатуре) → fn\n"), std::string::npos)
        << text;

    EXPECT_FALSE(click({"Горячая клавиша", "Fn / Globe (недоступна на этой клавиатуре)"}))
        << "an unavailable hotkey cannot be chosen";
    // The refused click must not have changed the setting, and the usable key chosen next is saved
    // as usual.
    EXPECT_EQ(app->config().hotkey, "rightOption");
    EXPECT_TRUE(click({"Горячая клавиша", "Правый Control ⌃"}));
    EXPECT_EQ(savedConfig().hotkey, "rightControl");
}

// The tip on the tray icon says what the first menu line says, and the error when there is one.
TEST_F(Menu, StatusTextFollowsTheStatusLineAndTheError)
{
    launchWith(false, true, platform::MicrophoneAccess::granted);
    EXPECT_EQ(sim.statusItem()->statusText, "Velmora: Нет API-ключа");
    // Without a key the press starts nothing and leaves an error, which is what adds the second
    // line to the tip.
    pressHotkey();
    releaseHotkey();
    EXPECT_EQ(sim.statusItem()->statusText,
              "Velmora: Нет API-ключа\nОшибка: Нет API-ключа: вставьте ключ в окне настройки");
    // With a key the error that stands is what the status says, once.
    launchReady();
    app->showError("Сбой");
    EXPECT_EQ(sim.statusItem()->statusText, "Velmora: Ошибка: Сбой");
}

// The first line and the tip say what is happening now, in step with the icon: recording,
// recognising, the error that stands; "ready" only when it is.
TEST_F(Menu, StatusLineTellsWhatIsHappeningNow)
{
    // In batch mode the outcome comes as one HTTP answer, so the test can hold the controller in
    // each phase and look at it.
    auto config = readyConfig();
    config.mode = "batch";
    launchReady(config);
    // Read afresh on every use, because the menu is rebuilt with each state and a stored title
    // would be out of date.
    auto line = [&] { return sim.statusItem()->menu.at(0).title; };
    auto tip = [&] { return sim.statusItem()->statusText; };

    pressHotkey();
    EXPECT_EQ(icon(), "recording");
    EXPECT_EQ(line(), "Идёт запись: отпустите Правый Option ⌥, чтобы закончить");
    EXPECT_EQ(tip(), "Velmora: " + line());
    speak(1.0);
    advance(1.0);
    releaseHotkey();
    // The icon and the line change with the release itself, before the tail has passed and the
    // answer can be given.
    EXPECT_EQ(icon(), "working");
    EXPECT_EQ(line(), "Распознаю…");
    advance(0.2);
    answerBatch(sim::SimHttpClient::status(500, "{}"));
    EXPECT_EQ(icon(), "failed");
    ASSERT_FALSE(app->lastError().empty());
    EXPECT_EQ(line(), "Ошибка: " + app->lastError());
    EXPECT_EQ(tip(), "Velmora: Ошибка: " + app->lastError()) << "the error is said once";
    // The search begins at the end of the first line, so it finds a repeated error anywhere
    // further down in the menu.
    EXPECT_EQ(menuText().find("Ошибка:", menuText().find('\n')), std::string::npos) << menuText();

    // A tap: recording goes on until the next press.
    pressHotkey();
    // A hold of 0.1 s counts as a tap, so the release does not end the recording and the line asks
    // for another press.
    advance(0.1);
    releaseHotkey();
    EXPECT_EQ(line(), "Идёт запись: нажмите Правый Option ⌥ ещё раз, чтобы закончить");
    // Escape drops the tapped recording. The line returns to ready instead of the earlier failure,
    // since that was cleared when the recording began.
    typeKey(kEscape);
    EXPECT_EQ(icon(), "idle");
    EXPECT_EQ(line(), "Готово: зажмите Правый Option ⌥") << "the successful start cleared the error";
}

// Every permission item does what this desktop can do about it; one that could do nothing is
// left out.
TEST_F(Menu, PermissionItemsDoTheDesktopsThingOrAreLeftOut)
{
    // None of the three panes can be opened here. The microphone and key observation items then
    // have nothing to offer; accessibility stays, because the application can ask for trust
    // itself.
    sim.workspace->missingPanes = {platform::SettingsPane::microphone, platform::SettingsPane::accessibility,
                                   platform::SettingsPane::inputMonitoring};
    launchReady();
    const auto* permissions = sim.statusItem()->find({"Разрешения"});
    ASSERT_TRUE(permissions && permissions->submenu);
    ASSERT_EQ(permissions->submenu->size(), 1u) << menuText();

    // Trust the application can switch on itself is switched on; without a pane the setup
    // window shows how things stand.
    ASSERT_TRUE(click({"Разрешения", "✓ Универсальный доступ"}));
    EXPECT_EQ(sim.accessibility->promptRequests(), 1);
    ASSERT_TRUE(sim.setupWindowHost->last());
    EXPECT_TRUE(sim.setupWindowHost->last()->visible);

    // Where the platform can tell about key observation, its item leads to the setup window.
    sim.accessibility->setInputMonitoring(false);
    app->rebuildMenu();
    // The window is open from the click before; it is closed so that visible below can only come
    // from the new click.
    sim.setupWindowHost->last()->userClose();
    ASSERT_TRUE(click({"Разрешения", "✗ Мониторинг ввода"}));
    EXPECT_TRUE(sim.setupWindowHost->last()->visible);
}

// With nothing on the desktop to open JSON or text, the user learns where the file is.
TEST_F(Menu, OpeningTheSettingsFileWithNoProgramSaysWhereItIs)
{
    launchReady();
    sim.workspace->canOpen = false;
    ASSERT_TRUE(click({"Открыть config.json"}));
    EXPECT_EQ(app->lastError(),
              "Нет программы, чтобы открыть config.json: он лежит в " + AppConfig::filePath(*sim.paths));
    // Unlike a failed save, which leaves the icon idle, this error is shown on the icon too.
    EXPECT_EQ(icon(), "failed");
}

// The comparison is exact, so a new item, another shortcut or a different order has to be entered
// here as well.
TEST_F(Menu, MainMenuGivesOurWindowsTheEditingShortcuts)
{
    launchReady();
    ASSERT_TRUE(sim.application->mainMenu);
    EXPECT_EQ(sim::renderMenu(*sim.application->mainMenu), R"( ▸
  Закрыть окно ⌘w closeWindow
 ▸ Правка
  Отменить ⌘z undo
  Вырезать ⌘x cut
  Копировать ⌘c copy
  Вставить ⌘v paste
  Выделить всё ⌘a selectAll
)");
}

TEST_F(Menu, WithoutSymbolImagesTheItemShowsATextTitle)
{
    launchReady();
    // With no known icon the image stays empty, and the title keeps the item visible in the bar.
    sim.statusItem()->knownIcons.clear();
    app->updateIcon();
    EXPECT_EQ(sim.statusItem()->image, "");
    EXPECT_EQ(sim.statusItem()->title, "Kivo");
    // Once the image is available again the title must go, otherwise both would be shown side by
    // side.
    sim.statusItem()->knownIcons = {platform::StatusIcon::idle};
    app->updateIcon();
    EXPECT_EQ(sim.statusItem()->image, "idle");
    EXPECT_EQ(sim.statusItem()->title, "");
    EXPECT_EQ(sim.statusItem()->tintResets, 3); // launch and both updates
}

TEST_F(Menu, WithoutAButtonNothingIsDrawn)
{
    launchReady();
    // The button disappears after the launch has drawn it once. The error would normally change
    // the icon, so an icon still idle and a single tint reset show that drawing was skipped.
    sim.statusItem()->buttonPresent = false;
    app->showError("Сбой");
    EXPECT_EQ(icon(), "idle");
    EXPECT_EQ(sim.statusItem()->tintResets, 1);
}

} // namespace
