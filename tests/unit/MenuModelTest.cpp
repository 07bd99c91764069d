/*
 * Compares the menu and status text built from a StatusSnapshot with literal Russian strings. Each
 * test starts from the snapshot made by ready(), changes the fields it is about and hands the
 * result to MenuModel. The outcome is then read directly, looked up with find(), or compared as
 * text drawn by sim::renderMenu. Titles serve both as expected values and as lookup keys, so
 * rewording one can break several tests at once.
 */
#include "app/MenuModel.h"
#include "platform/sim/SimStatusBar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace velmora;

namespace {

// Everything in order: a key, every permission, no error.
StatusSnapshot ready()
{
    StatusSnapshot status;
    status.hotkeyTitle = "Правый Alt";
    status.hasKey = true;
    status.trusted = true;
    status.microphoneGranted = true;
    status.canOpenMicrophonePane = true;
    // One entry has both flags set and the other has neither, so the rendering test sees the first
    // as [x] and the second as (off). The middle string becomes the item's represented object, for
    // example rightOption, which is what the hotkey action receives.
    status.hotkeys = {{"Правый Alt", "rightOption", true, true},
                      {"Fn (недоступна на этой клавиатуре)", "fn", false, false}};
    status.mode = "stream";
    status.microphones = {{"По умолчанию (системный)", "", true}};
    status.tapToToggle = status.restoreClipboard = status.showHUD = status.sounds = true;
    // The status line shows these two texts as the snapshot gives them, so the cases for missing
    // trust and an unseen hotkey expect exactly these strings.
    status.noAccessibilityStatus = "Нужен Универсальный доступ";
    status.noHotkeyStatus = "Клавиша не видна приложению";
    return status;
}

// Follows one title per level and returns the item at the end of the path, or null when a title is
// missing or the path goes on below an item without a submenu. An empty path also gives null.
// Where a level repeats a title, the last match wins. The pointer refers into the given menu,
// which must outlive it.
const platform::MenuItem* find(const platform::Menu& menu, const std::vector<std::string>& path)
{
    const platform::Menu* level = &menu;
    const platform::MenuItem* found = nullptr;
    for (const auto& title : path) {
        if (!level)
            return nullptr;
        // Without this reset, a title missing on this level would leave the parent item in place,
        // and it would be returned as if it had matched.
        found = nullptr;
        for (const auto& item : *level)
            if (item.title == title)
                found = &item;
        if (!found)
            return nullptr;
        level = found->submenu ? &*found->submenu : nullptr;
    }
    return found;
}

// Each line that can stand in the way has its place in the order: what is happening now, then
// the file, the key, trust, microphone, the hotkey, and only then an old error.
TEST(MenuModel, TheStatusLineNamesTheFirstThingInTheWay)
{
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the table cannot capture anything.
        void (*change)(StatusSnapshot&);
        std::string line;
    };
    // From the hotkey advice to the recording over a broken file, each case sets a condition
    // together with the one it must displace. Expecting the stronger line thus proves the order of
    // two neighbours: with trusted false and keyRejected true, for example, the refused key must
    // be named.
    const Case cases[] = {
        {"ready", [](StatusSnapshot&) {}, "Готово: зажмите Правый Alt"},
        {"an old error", [](StatusSnapshot& s) { s.lastError = "Сбой"; }, "Ошибка: Сбой"},
        {"hotkey advice over the error",
         [](StatusSnapshot& s) {
             s.lastError = "Сбой";
             s.hotkeyAdvice = "Правый Alt занят: выберите другую";
         },
         "Правый Alt занят: выберите другую"},
        {"hotkey unseen over the advice",
         [](StatusSnapshot& s) {
             s.hotkeyAdvice = "совет";
             s.hotkeySeen = false;
         },
         "Клавиша не видна приложению"},
        {"microphone over the hotkey",
         [](StatusSnapshot& s) {
             s.hotkeySeen = false;
             s.microphoneGranted = false;
         },
         "Нужен доступ к микрофону"},
        {"trust over the microphone",
         [](StatusSnapshot& s) {
             s.microphoneGranted = false;
             s.trusted = false;
         },
         "Нужен Универсальный доступ"},
        {"a refused key over trust",
         [](StatusSnapshot& s) {
             s.trusted = false;
             s.keyRejected = true;
         },
         "Ключ не принят сервером: вставьте новый в окне настройки"},
        {"no key over a refused one",
         [](StatusSnapshot& s) {
             s.keyRejected = true;
             s.hasKey = false;
         },
         "Нет API-ключа"},
        {"a broken file over everything idle",
         [](StatusSnapshot& s) {
             s.hasKey = false;
             // The status line gives only a fixed text for a broken file. This detail goes into a
             // menu line of its own, as the full rendering below shows.
             s.configError = "config.json не читается";
         },
         "config.json с ошибкой"},
        {"recording over a broken file",
         [](StatusSnapshot& s) {
             s.configError = "config.json не читается";
             // A held recording ends on release and a toggled one on another press, so the two
             // states need different instructions for the same key.
             s.state = State::holding(1);
         },
         "Идёт запись: отпустите Правый Alt, чтобы закончить"},
        {"a tap-started recording", [](StatusSnapshot& s) { s.state = State::toggled(); },
         "Идёт запись: нажмите Правый Alt ещё раз, чтобы закончить"},
        {"recognising", [](StatusSnapshot& s) { s.state = State::processing(); }, "Распознаю…"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh snapshot for each case keeps one case's changes out of the next.
        StatusSnapshot status = ready();
        c.change(status);
        EXPECT_EQ(MenuModel::statusLine(status), c.line);
        const platform::Menu menu = MenuModel::build(status, {});
        // Must stop the test here, because front() on an empty menu is undefined.
        ASSERT_FALSE(menu.empty());
        EXPECT_EQ(menu.front().title, c.line);
        EXPECT_FALSE(menu.front().enabled);
    }
}

// An error the status line does not already say gets a line of its own, in the menu and the tip.
TEST(MenuModel, AnErrorTheStatusLineDoesNotSayGetsItsOwnLine)
{
    StatusSnapshot status = ready();
    status.lastError = "Сбой";
    EXPECT_EQ(MenuModel::statusText(status), "Velmora: Ошибка: Сбой");
    // rfind with position 0 tests for a prefix. The separator right after the status line shows
    // that no second error line was added.
    EXPECT_EQ(sim::renderMenu(MenuModel::build(status, {})).rfind("(off) Ошибка: Сбой\n---\n", 0), 0u)
        << "the error is said once, as the status line";

    // Recognition now takes the status line, so the same error has to move to a second line
    // instead of vanishing.
    status.state = State::processing();
    EXPECT_EQ(MenuModel::statusText(status), "Velmora: Распознаю…\nОшибка: Сбой");
    status.configError = "config.json не читается: строка 1";
    // The 61-letter phrase is cut with an ellipsis in its title, while its represented object
    // keeps the whole phrase for copying. The short one appears unchanged in both.
    status.history = {std::string(61, 'a'), "вторая"};
    // Matches neither the stream nor the batch entry, so neither of them may be checked.
    status.mode = "other";
    status.sounds = false;
    status.launchAtLogin = true;
    // Neither lack shows in the status line while recognition is under way; they appear only as
    // crosses in the permissions submenu.
    status.trusted = status.microphoneGranted = false;
    status.inputMonitoringGranted = true;
    // The whole rendering is compared, so item order and spacing count. The microphone line ends
    // with a space after its arrow, which an editor that strips trailing spaces would remove.
    EXPECT_EQ(sim::renderMenu(MenuModel::build(status, {})), R"((off) Распознаю…
(off) config.json не читается: строка 1
(off) Ошибка: Сбой
Последние фразы (клик копирует) ▸
  aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa… → aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa
  вторая → вторая
---
Горячая клавиша ▸
  [x] Правый Alt → rightOption
  (off) Fn (недоступна на этой клавиатуре) → fn
Режим распознавания ▸
  Потоковый (текст во время речи) → stream
  Пакетный (после отпускания) → batch
Микрофон ▸
  [x] По умолчанию (системный) → 
[x] Короткое нажатие: старт, повторное: стоп → tapToToggle
[x] Восстанавливать буфер обмена → restoreClipboard
[x] Плашка с текстом → showHUD
Звуки → sounds
[x] Запускать при входе в систему → launchAtLogin
---
Настройка и проверка… ⌘,
Открыть config.json
Перечитать config.json
Разрешения ▸
  ✗ Микрофон
  ✗ Универсальный доступ
  ✓ Мониторинг ввода
---
Выйти ⌘q
)");
}

// Every item hands its choice to its own action; the retry waits while one is under way.
TEST(MenuModel, ItemsCallTheirActionsWithTheirChoice)
{
    std::vector<std::string> calls;
    // Builds an action that logs its name and the item's represented object, with "-" for an item
    // that has none. The actions hold calls by reference, so it is declared before them and before
    // the menus.
    auto record = [&](const char* name) {
        return [&calls, name](const platform::MenuItem& item) {
            calls.push_back(std::string(name) + ":" + item.representedObject.value_or("-"));
        };
    };
    MenuActions actions;
    actions.copyPhrase = record("copy");
    actions.retryRecognition = record("retry");
    actions.selectHotkey = record("hotkey");
    actions.selectMode = record("mode");
    actions.selectMicrophone = record("microphone");
    actions.toggleSetting = record("toggle");
    actions.quit = record("quit");
    StatusSnapshot status = ready();
    status.history = {"фраза"};
    // Brings the retry item into the menu; the full rendering in the previous test, which does not
    // set this, has no such item.
    status.hasFailedRecordings = true;
    const platform::Menu menu = MenuModel::build(status, actions);
    // The batch entry is picked although the snapshot's mode is stream, which shows that the
    // action gets the clicked item's value and not the current setting.
    const std::vector<std::vector<std::string>> paths = {
        {"Последние фразы (клик копирует)", "фраза"},
        {MenuModel::kRetryTitle},
        {"Горячая клавиша", "Правый Alt"},
        {"Режим распознавания", "Пакетный (после отпускания)"},
        {"Микрофон", "По умолчанию (системный)"},
        {"Звуки"},
        {"Выйти"},
    };
    for (const auto& path : paths) {
        const auto* item = find(menu, path);
        ASSERT_NE(item, nullptr) << path.back();
        ASSERT_TRUE(item->action) << path.back();
        item->action(*item);
    }
    // Comparing the whole list also proves that each click ran one action, once and in the order
    // of the paths.
    EXPECT_EQ(calls, (std::vector<std::string>{"copy:фраза", "retry:-", "hotkey:rightOption", "mode:batch",
                                               "microphone:", "toggle:sounds", "quit:-"}));

    // While a retry runs, the item must stay in the menu but be disabled.
    status.retrying = true;
    const platform::Menu busy = MenuModel::build(status, actions);
    ASSERT_NE(find(busy, {MenuModel::kRetryTitle}), nullptr);
    EXPECT_FALSE(find(busy, {MenuModel::kRetryTitle})->enabled) << "a second upload of the same audio";
}

} // namespace
