/*
 * Drives AppConfig against real files below a simulated application support folder and checks the
 * returned records, the messages and what is left on disk. The usual path is to put bytes, a link,
 * a FIFO or a folder where config.json belongs, call load, save or saveKeeping, and then inspect
 * the folder again. Load pairs a record with an optional message, while save returns an optional
 * error and saveKeeping also names the file it moved aside. AppConfigFixture holds the paths that
 * the tests share, and LinkedFile extends it for a config.json that is a symbolic link. Tests that
 * depend on permission bits skip those checks for root, which ignores them.
 */
#include "config/AppConfig.h"
#include "platform/sim/SimPaths.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace velmora;
namespace fs = std::filesystem;

namespace {

// Load messages are this prefix plus a reason. Errors from save and saveKeeping carry the bare
// reason, so the tests compare those without it.
const std::string kPrefix = "config.json не читается: ";

struct AppConfigFixture : ::testing::Test {
    // Must be declared before folder and file: members are initialised in declaration order, and
    // both of those are computed from it.
    sim::SimPaths paths;
    // A snapshot, as is file below. Pointing paths at another directory later does not update
    // either one, so a test that does so has to recompute them or stop using them.
    std::string folder = AppConfig::folderPath(paths);
    std::string file = AppConfig::filePath(paths);

    void writeFile(const std::string& bytes)
    {
        fs::create_directories(folder);
        // The temporary stream is destroyed at the end of this statement, so the bytes are flushed
        // and the file closed before a test calls load. An existing file is truncated in place and
        // keeps its mode; if the name is a link, the write goes through it.
        std::ofstream(file, std::ios::binary) << bytes;
    }
    std::string readFile() const
    {
        std::ifstream in(file, std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    }
    struct stat statFile() const
    {
        struct stat info {};
        // EXPECT rather than ASSERT, because ASSERT returns without a value and so does not
        // compile in a function that returns one. After a failure the caller gets the zeroed
        // struct. stat follows links, so for a linked file this describes the target.
        EXPECT_EQ(::stat(file.c_str(), &info), 0);
        return info;
    }
    std::vector<std::string> folderEntries() const
    {
        std::vector<std::string> names;
        // The iteration order is unspecified. Callers therefore compare the whole list only where
        // a single entry is expected, and otherwise count or filter. A missing folder makes the
        // iterator throw.
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        return names;
    }
};

// Builds a record that differs from the defaults only in what the callback sets, so a case spells
// out just the fields it is about. It serves both for expected values and for records to be saved.
AppConfig with(std::function<void(AppConfig&)> change)
{
    AppConfig config;
    change(config);
    return config;
}

TEST(AppConfigPaths, FolderAndFileHangOffTheApplicationSupportFolder)
{
    sim::SimPaths paths;
    EXPECT_EQ(AppConfig::filePath(paths), paths.applicationSupportDirectory() + "/KivoDictation/config.json");
    // rfind with position 0 can match only at the very start, so a result of 0 means the path
    // begins with the simulated root and the tests stay inside it.
    EXPECT_EQ(paths.applicationSupportDirectory().rfind(paths.root(), 0), 0u);
}

TEST_F(AppConfigFixture, FirstStartCreatesTheFolderAndADefaultFileReadableOnlyByTheOwner)
{
    // Not even the parent exists yet, so the load below has to create the whole chain of folders
    // and not just the last one.
    ASSERT_FALSE(fs::exists(paths.applicationSupportDirectory()));

    const auto loaded = AppConfig::load(paths);
    EXPECT_EQ(loaded.config, AppConfig{});
    EXPECT_EQ(loaded.message, std::nullopt);

    const std::string text = readFile();
    const auto json = nlohmann::json::parse(text);
    // Twelve members is the complete default file. The paste chords, the microphone description
    // and the restore token are left out while they hold their defaults, whereas an unset
    // microphone is written as an explicit null.
    EXPECT_EQ(json.size(), 12u);
    EXPECT_EQ(json["microphone"], nullptr);
    EXPECT_EQ(json["hotkey"], "rightOption");
    EXPECT_EQ(json["mode"], "stream");
    EXPECT_EQ(json["language"], "auto");
    EXPECT_EQ(json["apiKey"], "");
    EXPECT_EQ(json["replacements"], nlohmann::json::object());
    for (const char* flag :
         {"prettify", "tapToToggle", "restoreClipboard", "showHUD", "sounds", "addLeadingSpace"})
        EXPECT_EQ(json[flag], true) << flag;

    // One member per line, in sorted order.
    const std::vector<std::string> order = {"addLeadingSpace",  "apiKey",  "hotkey",   "language",
                                            "microphone",       "mode",    "prettify", "replacements",
                                            "restoreClipboard", "showHUD", "sounds",   "tapToToggle"};
    // The parsed object above would hide the order in which the members were written, so the raw
    // text is scanned for it.
    std::istringstream lines(text);
    std::string line;
    std::vector<std::string> seen;
    while (std::getline(lines, line)) {
        // Takes the first quoted word of a line. For a line starting with two spaces and "apiKey",
        // the quotes are at 2 and 9, so six characters from index 3 are taken. Lines holding just
        // a brace have no quote and are passed over. This relies on replacements being empty,
        // since nested members would be collected too.
        const auto open = line.find('"');
        if (open != std::string::npos)
            seen.push_back(line.substr(open + 1, line.find('"', open + 1) - open - 1));
    }
    EXPECT_EQ(seen, order);
    // The mask drops the file type bits and keeps the permissions together with setuid, setgid and
    // sticky, so an unexpected special bit would fail the comparison as well.
    EXPECT_EQ(statFile().st_mode & 07777, 0600u);
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"config.json"});

    // The second load finds the file that the first one wrote, which shows that the default file
    // is itself accepted without complaint.
    EXPECT_EQ(AppConfig::load(paths).message, std::nullopt);
}

struct GoodFile {
    const char* name;
    // Exact file content. It is compared byte for byte after the load, so spacing and a byte-order
    // mark count too.
    std::string bytes;
    AppConfig expected;
};

TEST_F(AppConfigFixture, LoadTakesWhatTheFileHoldsAndNeverRewritesIt)
{
    // Two rules are easy to break here. Only the key is trimmed, and that happens after JSON
    // decoding, so escaped line breaks and Unicode spaces at its ends go while the space inside
    // "kv a" stays. Mode, by contrast, keeps its surrounding blanks. Member names are
    // case-sensitive: "Mode" with a number is an unknown key, not a mode of the wrong type.
    const std::vector<GoodFile> cases = {
        {"key with spaces in front and a line break after", "{\"apiKey\": \"  kv_abc\\n\"}",
         with([](AppConfig& c) { c.apiKey = "kv_abc"; })},
        {"Unicode white space and line separators around the key, inner space kept",
         "{\"apiKey\": \"\u00a0\u3000\\t kv a\u2028\u0085\\r\\n\"}",
         with([](AppConfig& c) { c.apiKey = "kv a"; })},
        {"key made only of white space", "{\"apiKey\": \" \\n\"}", AppConfig{}},
        {"null is the same as absent",
         R"({"apiKey": null, "prettify": null, "replacements": null, "mode": null, "sounds": false})",
         with([](AppConfig& c) { c.sounds = false; })},
        {"unknown keys are ignored", R"({"future": [1, {"x": null}], "language": "ru", "Mode": 3})",
         with([](AppConfig& c) { c.language = "ru"; })},
        {"strings are taken as they are, untrimmed",
         R"({"hotkey": "leftShift", "mode": " batch ", "language": ""})", with([](AppConfig& c) {
             c.hotkey = "leftShift";
             c.mode = " batch ";
             c.language = "";
         })},
        {"every field changed",
         R"({"apiKey":"kv_1","hotkey":"fn","mode":"batch","prettify":false,"language":"ru",
             "tapToToggle":false,"restoreClipboard":false,"showHUD":false,"sounds":false,
             "addLeadingSpace":false,"replacements":{"и т/д":"и т. д.","":"пусто"}})",
         with([](AppConfig& c) {
             c.apiKey = "kv_1";
             c.hotkey = "fn";
             c.mode = "batch";
             c.prettify = c.tapToToggle = c.restoreClipboard = c.showHUD = c.sounds = c.addLeadingSpace =
                 false;
             c.language = "ru";
             c.replacements = {{"и т/д", "и т. д."}, {"", "пусто"}};
         })},
        {"paste chords for window classes, an unknown chord kept as written",
         R"({"pasteChords": {"MyTerm": "ctrl+shift+v", "oldterm": "shift+insert", "x": "cmd+v"}})",
         with([](AppConfig& c) {
             // The value "cmd+v" is kept although it is not a known chord: load checks that the
             // values are strings, not what they say.
             c.pasteChords = {{"MyTerm", "ctrl+shift+v"}, {"oldterm", "shift+insert"}, {"x", "cmd+v"}};
         })},
        {"a chosen microphone", R"({"microphone": "alsa_input.usb-Headset-00.mono-fallback"})",
         with([](AppConfig& c) { c.microphone = "alsa_input.usb-Headset-00.mono-fallback"; })},
        {"a chosen microphone with the name the menu showed for it",
         R"({"microphone": "bluez_input.00_1B_66_A1_2B_3C.0", "microphoneDescription": "Гарнитура"})",
         with([](AppConfig& c) {
             c.microphone = "bluez_input.00_1B_66_A1_2B_3C.0";
             c.microphoneDescription = "Гарнитура";
         })},
        {"the remote desktop's restore token", R"({"remoteDesktopRestoreToken": "3f1c9e2a-77b0-4d1e"})",
         with([](AppConfig& c) { c.remoteDesktopRestoreToken = "3f1c9e2a-77b0-4d1e"; })},
        {"a null restore token is none", R"({"remoteDesktopRestoreToken": null})", AppConfig{}},
        {"null or an empty name is the system default", R"({"microphone": null, "language": ""})",
         with([](AppConfig& c) { c.language = ""; })},
        {"an empty microphone name is the system default", R"({"microphone": ""})", AppConfig{}},
        {"a byte-order mark in front", "\xEF\xBB\xBF{\"language\": \"en\"}",
         with([](AppConfig& c) { c.language = "en"; })},
        {"an empty object", "{}", AppConfig{}},
    };
    // The cases share one folder, and each write replaces the previous content, so no cleanup is
    // needed between them.
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        writeFile(test.bytes);
        const auto loaded = AppConfig::load(paths);
        EXPECT_EQ(loaded.config, test.expected);
        EXPECT_EQ(loaded.message, std::nullopt);
        // Load trims and fills in defaults in memory only. Writing the tidied record back would
        // lose the unknown keys and the user's own layout.
        EXPECT_EQ(readFile(), test.bytes);
    }
}

struct BadFile {
    const char* name;
    std::string bytes;
    // The reason without the common prefix, compared in full. A change of wording in AppConfig has
    // to be repeated here.
    std::string description;
};

TEST_F(AppConfigFixture, ABrokenFileYieldsTheDefaultsAndAMessageAndStaysUntouched)
{
    // Positions count characters from 1 and name the place where parsing stopped. The cut-off text
    // has ten characters on its third line, so the error is at 11, just past the end. In the line
    // with the Cyrillic word the second string closes at character 26; counting bytes would give
    // 33, as its seven letters take two bytes each. Quoted replacement keys are limited to 40
    // characters: 38 plus 4 letters is cut after the second Cyrillic one and gets an ellipsis,
    // while 36 plus 4 fits whole.
    const std::vector<BadFile> cases = {
        {"empty", "", "файл пуст"},
        {"white space only", " \n\t", "файл пуст"},
        {"an array at the top", "[{\"apiKey\": \"kv_secret\"}]", "ожидался объект JSON, а в файле — массив"},
        {"a string at the top", "\"kv_secret\"", "ожидался объект JSON, а в файле — строка"},
        {"null at the top", "null", "ожидался объект JSON, а в файле — null"},
        {"a string where a boolean belongs, beside a good key",
         R"({"apiKey": "kv_secret", "prettify": "yes"})",
         "ключ «prettify»: ожидалось логическое значение (true или false), а в файле — строка"},
        {"a number where a boolean belongs", R"({"tapToToggle": 1})",
         "ключ «tapToToggle»: ожидалось логическое значение (true или false), а в файле — число"},
        {"a number as the key", R"({"apiKey": 12345})", "ключ «apiKey»: ожидалась строка, а в файле — число"},
        {"a boolean as the mode", R"({"mode": true})",
         "ключ «mode»: ожидалась строка, а в файле — логическое значение"},
        {"replacements as an array", R"({"replacements": ["a", "b"]})",
         "ключ «replacements»: ожидался объект со строками, а в файле — массив"},
        {"a microphone that is not a string", R"({"apiKey": "kv_secret", "microphone": 3})",
         "ключ «microphone»: ожидалась строка, а в файле — число"},
        {"a microphone name that is not a string", R"({"microphone": "x", "microphoneDescription": false})",
         "ключ «microphoneDescription»: ожидалась строка, а в файле — логическое значение"},
        {"a restore token that is a number", R"({"apiKey": "kv_secret", "remoteDesktopRestoreToken": 7})",
         "ключ «remoteDesktopRestoreToken»: ожидалась строка, а в файле — число"},
        {"a restore token in an array, never quoted", R"({"remoteDesktopRestoreToken": ["kv_secret"]})",
         "ключ «remoteDesktopRestoreToken»: ожидалась строка, а в файле — массив"},
        {"a replacement that is not a string", R"({"replacements": {"ok": "fine", "n": 1}})",
         "ключ «replacements»: для «n» ожидалась строка, а в файле — число"},
        {"a null replacement", R"({"replacements": {"n": null}})",
         "ключ «replacements»: для «n» ожидалась строка, а в файле — null"},
        {"paste chords as a string", R"({"pasteChords": "ctrl+shift+v"})",
         "ключ «pasteChords»: ожидался объект со строками, а в файле — строка"},
        {"a paste chord that is not a string", R"({"pasteChords": {"kitty": true}})",
         "ключ «pasteChords»: для «kitty» ожидалась строка, а в файле — логическое значение"},
        {"cut off in the middle",
         "{\n  \"apiKey\": \"kv_secret\",\n  \"mode\": ", "ошибка синтаксиса JSON (строка 3, позиция 11)"},
        {"trailing text", "{} x", "ошибка синтаксиса JSON (строка 1, позиция 4)"},
        {"a comment", "// mine\n{}", "ошибка синтаксиса JSON (строка 1, позиция 1)"},
        {"position counted in characters", "{\"language\": \"русский\" \"x\"}",
         "ошибка синтаксиса JSON (строка 1, позиция 26)"},
        {"a raw control character inside the key", "{\"apiKey\": \"kv_secret\x01\"}",
         "ошибка синтаксиса JSON (строка 1, позиция 22)"},
        {"bytes that are not UTF-8 inside the key", "{\"apiKey\": \"kv_secret\xff\"}",
         "текст не в кодировке UTF-8 (строка 1, позиция 22)"},
        {"a number beyond a double under a key we ignore", R"({"apiKey": "kv_secret", "note": 1e400})",
         "число вне допустимого диапазона"},
        {"a negative one deep inside an array", R"({"future": [1, {"x": [-1e999]}]})",
         "число вне допустимого диапазона"},
        {"a long replacement key is quoted by its beginning",
         R"({"replacements": {")" + std::string(1 << 20, 'k') + R"(": 1}})",
         "ключ «replacements»: для «" + std::string(40, 'k') + "…» ожидалась строка, а в файле — число"},
        {"a long Cyrillic key is cut between letters",
         R"({"replacements": {")" + std::string(38, 'x') + "ключ" + R"(": false}})",
         "ключ «replacements»: для «" + std::string(38, 'x') +
             "кл…» ожидалась строка, а в файле — логическое значение"},
        {"a key of exactly the quoted length is quoted whole",
         R"({"replacements": {")" + std::string(36, 'x') + "ключ" + R"(": []}})",
         "ключ «replacements»: для «" + std::string(36, 'x') + "ключ» ожидалась строка, а в файле — массив"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        writeFile(test.bytes);
        const auto loaded = AppConfig::load(paths);
        // All or nothing: a valid key next to a wrongly typed flag is not taken over, so the
        // result is the plain defaults and not a half-filled record.
        EXPECT_EQ(loaded.config, AppConfig{});
        EXPECT_EQ(loaded.message, kPrefix + test.description);
        // The reason may name the member and the type found, but must not quote the value, because
        // the value can be the API key. value_or keeps a missing message from throwing here; the
        // comparison above has already reported it.
        EXPECT_EQ(loaded.message.value_or("").find("kv_secret"), std::string::npos);
        EXPECT_EQ(readFile(), test.bytes);
        EXPECT_EQ(folderEntries(), std::vector<std::string>{"config.json"});
    }
}

TEST_F(AppConfigFixture, SomethingUnreadableInTheFilesPlaceIsReportedAndNeverReplaced)
{
    fs::create_directories(file);
    // The inner folder makes the directory non-empty, so its survival shows that nothing was
    // cleared out of the way to make room for a default file.
    fs::create_directories(file + "/keep");
    auto loaded = AppConfig::load(paths);
    EXPECT_EQ(loaded.config, AppConfig{});
    // The expected text is taken from the same error category instead of being spelled out,
    // because the wording of system errors differs between C libraries.
    EXPECT_EQ(loaded.message, kPrefix + std::generic_category().message(EISDIR));
    EXPECT_TRUE(fs::is_directory(file + "/keep"));

    fs::remove_all(file);
    // Opening a FIFO for reading normally blocks until some process opens it for writing, and none
    // does here. A plain open in load would hang this test instead of failing it.
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    loaded = AppConfig::load(paths); // must not wait for a writer
    EXPECT_EQ(loaded.message, kPrefix + "это не обычный файл");
    EXPECT_TRUE(fs::is_fifo(file));
}

TEST_F(AppConfigFixture, AFileWithoutReadPermissionIsReportedAndNeverReplaced)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "permission bits do not stop root";
    writeFile(R"({"apiKey": "kv_mine"})");
    // Write-only for the owner: the file exists and could be overwritten, so load has to tell
    // "cannot be read" from "missing" and must not put a default file there.
    ASSERT_EQ(::chmod(file.c_str(), 0200), 0);
    const auto loaded = AppConfig::load(paths);
    EXPECT_EQ(loaded.config, AppConfig{});
    EXPECT_EQ(loaded.message, kPrefix + std::generic_category().message(EACCES));
    // Read permission has to come back first, otherwise readFile could not open the file and would
    // return an empty string.
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    EXPECT_EQ(readFile(), R"({"apiKey": "kv_mine"})");
}

TEST_F(AppConfigFixture, SaveWritesSortedKeysAndPlainSlashesAndReadsBackTheSameRecord)
{
    const AppConfig config = with([](AppConfig& c) {
        c.apiKey = "kv_x/y";
        c.hotkey = "middleFinger"; // unknown kinds survive a round trip unchanged
        c.mode = "batch";
        c.showHUD = false;
        // The keys are chosen for their byte order: "B" is 0x42, "a" 0x61, "z" 0x7A, and the
        // Cyrillic letter starts with 0xD0. The quotes and the line break in the last value need
        // escaping, which the read-back at the end checks.
        c.replacements = {{"zeta", "z"}, {"a/b", "c/d"}, {"Альфа", "а"}, {"Beta", "\"q\"\n"}};
        c.pasteChords = {{"kitty", "ctrl+v"}};
        c.microphone = "bluez_input.00:1B:66:A1:2B:3C";
        c.microphoneDescription = "Гарнитура";
        c.remoteDesktopRestoreToken = "3f1c9e2a/77b0";
    });
    ASSERT_EQ(config.save(paths), std::nullopt);

    const std::string text = readFile();
    // Matching across the line breaks checks several things at once: the two-space indent, one
    // member per line, and the place of an optional member between its sorted neighbours.
    EXPECT_NE(text.find("\"pasteChords\": {\n    \"kitty\": \"ctrl+v\"\n  },\n  \"prettify\""),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("\\/"), std::string::npos);
    EXPECT_NE(text.find("\"a/b\": \"c/d\""), std::string::npos);
    EXPECT_NE(text.find("  \"remoteDesktopRestoreToken\": \"3f1c9e2a/77b0\",\n  \"replacements\""),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\"Альфа\": \"а\""), std::string::npos) << "UTF-8 is written as it is";
    const auto beta = text.find("\"Beta\""), ab = text.find("\"a/b\""), zeta = text.find("\"zeta\"");
    const auto alpha = text.find("\"Альфа\"");
    EXPECT_TRUE(beta < ab && ab < zeta && zeta < alpha) << text;

    const auto loaded = AppConfig::load(paths);
    EXPECT_EQ(loaded.config, config);
    EXPECT_EQ(loaded.message, std::nullopt);
}

TEST_F(AppConfigFixture, SaveReplacesTheFileAsAWholeDropsUnknownKeysAndMakesItOwnerOnly)
{
    writeFile(R"({"apiKey": "  kv_old  ", "future": 1})");
    // Readable by everyone on purpose, so the 0600 expected after the save cannot simply have been
    // inherited from the old file.
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    const auto before = statFile();

    auto config = AppConfig::load(paths).config;
    EXPECT_EQ(readFile(), R"({"apiKey": "  kv_old  ", "future": 1})") << "load alone writes nothing";
    config.sounds = false;
    ASSERT_EQ(config.save(paths), std::nullopt);

    const auto json = nlohmann::json::parse(readFile());
    EXPECT_FALSE(json.contains("future"));
    // Load trimmed the key in memory, and the save writes that trimmed value, so the blanks around
    // it are gone from the file from here on.
    EXPECT_EQ(json["apiKey"], "kv_old");
    EXPECT_EQ(json["sounds"], false);
    const auto after = statFile();
    // The replacement is created while the old file still exists, so the two cannot share an inode
    // number. Equal numbers would mean the old file was truncated and rewritten, and a crash in
    // between could then lose the settings.
    EXPECT_NE(after.st_ino, before.st_ino)
        << "a new file is renamed over the old one, never rewritten in place";
    EXPECT_EQ(after.st_mode & 07777, 0600u);
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"config.json"});
}

struct KeepCase {
    const char* name;
    std::optional<std::string> inPlace; // nullopt: no file
    // Handed to saveKeeping as the caller's memory of the last load. When set, it is enough on its
    // own to have an existing file moved, even one that is valid by now.
    bool lastLoadFailed;
    // Expected when a file is in place and either the flag is set or its content cannot be loaded
    // at the time of the save. A good file after a good load is simply replaced, and with no file
    // there is nothing to move even after a failed load.
    bool movedAside;
};

// A file that failed to load holds the user's settings: a save moves it aside, never over it.
TEST_F(AppConfigFixture, SavingOverAFileThatCouldNotBeUsedMovesItAsideFirst)
{
    const std::string rejected = R"({"apiKey": "kv_mine", "prettify": "yes", "replacements": {"a": "b"}})";
    const std::vector<KeepCase> cases = {
        {"rejected at the last load", rejected, true, true},
        {"rejected at the last load and mended since", R"({"apiKey": "kv_mended"})", true, true},
        {"broken by hand after a good load", "{\"apiKey\": ", false, true},
        {"a number beyond a double", R"({"apiKey": "kv_mine", "n": 1e400})", false, true},
        {"a good file after a good load", R"({"apiKey": "kv_mine"})", false, false},
        {"no file after a failed load", std::nullopt, true, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // Clears the backups of earlier cases, which would otherwise be counted for this one. Case
        // six relies on it too, as it needs the folder itself to be absent.
        fs::remove_all(folder);
        if (test.inPlace) {
            writeFile(*test.inPlace);
            ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
        }

        const auto saved =
            with([](AppConfig& c) { c.sounds = false; }).saveKeeping(paths, test.lastLoadFailed);
        ASSERT_FALSE(saved.error.has_value()) << saved.error->description();
        // False is not the default for this flag, so reading it back proves that the new record
        // was written and not that load fell back to the defaults.
        EXPECT_FALSE(AppConfig::load(paths).config.sounds) << "the save went ahead";
        EXPECT_EQ(statFile().st_mode & 07777, 0600u);

        std::vector<std::string> backups;
        for (const auto& name : folderEntries())
            if (name != "config.json")
                backups.push_back(name);
        if (!test.movedAside) {
            EXPECT_EQ(saved.movedAside, std::nullopt);
            EXPECT_TRUE(backups.empty());
            continue;
        }
        ASSERT_EQ(backups.size(), 1u);
        ASSERT_TRUE(saved.movedAside.has_value());
        EXPECT_EQ(*saved.movedAside, folder + "/" + backups[0]);
        // config.json.bak-YYYYMMDD-HHMMSS
        EXPECT_EQ(backups[0].rfind("config.json.bak-", 0), 0u) << backups[0];
        // Only the length is compared, since the time stamp varies: 16 characters up to and
        // including the dash after "bak", then 15 for the date, the dash and the time, 31 in all.
        EXPECT_EQ(backups[0].size(), std::string("config.json.bak-20261216-130702").size()) << backups[0];
        std::ifstream in(*saved.movedAside, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), *test.inPlace);
        struct stat info {};
        ASSERT_EQ(::stat(saved.movedAside->c_str(), &info), 0);
        // The file was 0644 before it was moved, so the mode has to be tightened on the backup as
        // well as on the new config.json.
        EXPECT_EQ(info.st_mode & 07777, 0600u) << "it may hold the key";
    }
}

TEST_F(AppConfigFixture, MovesWithinOneSecondKeepEveryFile)
{
    // The time stamp in a backup name resolves to one second, and these three saves usually fall
    // within the same one. Without something to tell the names apart, a later move would overwrite
    // an earlier backup; a set collapses equal paths, so it must still hold three.
    std::set<std::string> kept;
    for (int i = 0; i < 3; ++i) {
        writeFile("broken " + std::to_string(i));
        const auto saved = AppConfig{}.saveKeeping(paths, true);
        ASSERT_FALSE(saved.error.has_value());
        ASSERT_TRUE(saved.movedAside.has_value());
        kept.insert(*saved.movedAside);
    }
    EXPECT_EQ(kept.size(), 3u);
    // Three backups plus the config.json written by the last save.
    EXPECT_EQ(folderEntries().size(), 4u);
}

TEST_F(AppConfigFixture, SavingOverSomethingUnreadableFailsWithTheReasonAndLeavesItThere)
{
    fs::create_directories(folder);
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    // The flag must make no difference here: neither value may lead to the FIFO being moved,
    // replaced or waited on.
    for (const bool lastLoadFailed : {true, false}) {
        const auto saved = AppConfig{}.saveKeeping(paths, lastLoadFailed);
        ASSERT_TRUE(saved.error.has_value());
        EXPECT_EQ(saved.error->description(), "это не обычный файл");
        EXPECT_EQ(saved.movedAside, std::nullopt);
        EXPECT_TRUE(fs::is_fifo(file));
        EXPECT_EQ(folderEntries(), std::vector<std::string>{"config.json"});
    }

    if (::geteuid() == 0)
        return; // permission bits do not stop root
    // The FIFO has to go before writeFile runs, because opening it for writing would block with no
    // reader on the other side.
    fs::remove(file);
    writeFile(R"({"apiKey": "kv_mine"})");
    ASSERT_EQ(::chmod(file.c_str(), 0200), 0);
    // Renaming a file needs write permission on its folder, not read permission on the file, so
    // the move itself would succeed. The save is expected to refuse all the same and leave the
    // file under its own name.
    const auto saved = AppConfig{}.saveKeeping(paths, true);
    ASSERT_TRUE(saved.error.has_value());
    EXPECT_EQ(saved.error->description(), std::generic_category().message(EACCES));
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    EXPECT_EQ(readFile(), R"({"apiKey": "kv_mine"})");
}

struct Blocked {
    const char* name;
    // Takes the fixture by reference because a case may point its paths somewhere else as well as
    // create files.
    std::function<void(AppConfigFixture&)> arrange;
    // An errno value. EISDIR is checked exactly, while the other two are accepted in place of each
    // other.
    int error;
};

// These hold for root too, which CI runs as: permission bits are not what blocks the save.
TEST_F(AppConfigFixture, SaveFailsWithTheSystemsErrorAndLeavesWhatWasThere)
{
    const std::vector<Blocked> cases = {
        {"a file where the folder belongs",
         [](AppConfigFixture& f) {
             fs::create_directories(f.paths.applicationSupportDirectory());
             std::ofstream(f.folder) << "mine";
         },
         EEXIST},
        {"a file where a parent folder belongs",
         [](AppConfigFixture& f) {
             std::ofstream(f.paths.root() + "/blocker") << "mine";
             f.paths.setApplicationSupportDirectory(f.paths.root() + "/blocker/deeper");
         },
         ENOTDIR},
        {"a non-empty folder where the file belongs",
         [](AppConfigFixture& f) { fs::create_directories(f.file + "/keep"); }, EISDIR},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // A new root for each case, so that what one case put in the way does not affect the next.
        // The fixture's paths are pointed into it, and folder and file, being snapshots, are
        // recomputed before arrange uses them.
        sim::SimPaths fresh;
        AppConfigFixture& f = *this;
        f.paths.setApplicationSupportDirectory(fresh.root() + "/Application Support");
        f.folder = AppConfig::folderPath(f.paths);
        f.file = AppConfig::filePath(f.paths);
        test.arrange(f);
        // Computed again and not taken from f.folder, because the second case changes the paths
        // inside arrange and leaves that member pointing at the old place.
        const std::string folderBefore = AppConfig::folderPath(f.paths);

        const auto failure = with([](AppConfig& c) { c.apiKey = "kv_new"; }).save(f.paths);
        ASSERT_TRUE(failure.has_value());
        const auto* system = failure->platformError();
        ASSERT_NE(system, nullptr) << "passed up unwrapped";
        EXPECT_EQ(system->domain, "POSIX");
        // ENOTDIR and EEXIST can both describe a file in a folder's way, depending on the library.
        if (test.error == EISDIR)
            EXPECT_EQ(system->code, EISDIR);
        else
            EXPECT_TRUE(system->code == EEXIST || system->code == ENOTDIR) << system->code;
        EXPECT_EQ(failure->description(), std::generic_category().message(system->code));

        // Holds only for the case with a folder in the file's place. In the other two the settings
        // folder could not be made, so there is nothing to list.
        if (fs::is_directory(folderBefore)) {
            for (const auto& entry : fs::directory_iterator(folderBefore))
                EXPECT_EQ(entry.path().filename(), "config.json") << "no temporary file is left behind";
        }
        // Loading over the blocked place falls back to the defaults and still leaves it alone.
        EXPECT_EQ(AppConfig::load(f.paths).config, AppConfig{});
    }
}

TEST_F(AppConfigFixture, SaveIntoAFolderWithoutWritePermissionKeepsThePreviousFile)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "permission bits do not stop root; the blocked-path cases cover the failure";
    ASSERT_EQ(with([](AppConfig& c) { c.apiKey = "kv_old"; }).save(paths), std::nullopt);
    const std::string previous = readFile();
    // Reading and entering the folder still work, but no entry can be created in it, so the save
    // cannot put a new file next to the old one.
    ASSERT_EQ(::chmod(folder.c_str(), 0500), 0);

    const auto failure = with([](AppConfig& c) { c.apiKey = "kv_new"; }).save(paths);
    // Restored before the first assertion that could end the test early, since a folder without
    // write permission cannot be emptied by a later cleanup.
    ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
    ASSERT_TRUE(failure.has_value());
    ASSERT_NE(failure->platformError(), nullptr);
    EXPECT_EQ(failure->platformError()->code, EACCES);
    EXPECT_EQ(failure->description(), std::generic_category().message(EACCES));
    EXPECT_EQ(readFile(), previous);
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"config.json"});
}

TEST_F(AppConfigFixture, TextThatIsNotUTF8FailsTheSaveWithoutEchoingItAndKeepsThePreviousFile)
{
    ASSERT_EQ(AppConfig{}.save(paths), std::nullopt);
    const std::string previous = readFile();

    // The byte 0xFF cannot occur in UTF-8, so the record has no valid JSON text. The failure is
    // expected under the domain "JSON" instead of "POSIX", and even its complete text must leave
    // out the string it tripped over.
    const auto failure = with([](AppConfig& c) { c.apiKey = "kv_secret\xff"; }).save(paths);
    ASSERT_TRUE(failure.has_value());
    ASSERT_NE(failure->platformError(), nullptr);
    EXPECT_EQ(failure->platformError()->domain, "JSON");
    EXPECT_EQ(failure->completeText().find("kv_secret"), std::string::npos);
    EXPECT_EQ(readFile(), previous);
}

TEST_F(AppConfigFixture, AFirstStartThatCannotWriteTheFileStillRunsOnTheDefaultsWithoutAMessage)
{
    // A dangling link: the file is missing, yet the folder cannot be made.
    fs::create_directories(paths.applicationSupportDirectory());
    fs::create_symlink(paths.root() + "/gone/away", folder);
    const auto loaded = AppConfig::load(paths);
    EXPECT_EQ(loaded.config, AppConfig{});
    // Failing to write the default file is not reported: there were no settings to lose, and the
    // defaults are in use anyway. Messages are for something in place that could not be read, as
    // in the next test.
    EXPECT_EQ(loaded.message, std::nullopt);
    EXPECT_TRUE(fs::is_symlink(folder));
    EXPECT_FALSE(fs::exists(paths.root() + "/gone"));
}

TEST_F(AppConfigFixture, AFileInTheWayOfTheFolderIsReportedOnLoad)
{
    std::ofstream(paths.root() + "/blocker") << "mine";
    // The blocker is the application support directory itself, so the settings folder would lie
    // below a plain file. That gives ENOTDIR, which load must not treat like a missing file on a
    // first start.
    paths.setApplicationSupportDirectory(paths.root() + "/blocker");
    const auto loaded = AppConfig::load(paths);
    EXPECT_EQ(loaded.config, AppConfig{});
    EXPECT_EQ(loaded.message, kPrefix + std::generic_category().message(ENOTDIR));
    std::ifstream blocker(paths.root() + "/blocker");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(blocker), {}), "mine");
}

// config.json as a link the user made, into a folder of their own: read and written through,
// and the link itself is never replaced by a file.
struct LinkedFile : AppConfigFixture {
    // The base fixture is complete before these members are initialised, so paths can be used
    // here.
    std::string elsewhere = paths.root() + "/dotfiles";
    std::string target = elsewhere + "/velmora.json";

    void SetUp() override
    {
        fs::create_directories(folder);
        fs::create_directories(elsewhere);
    }
    // The text is stored in the link as given. A relative one is resolved from the folder that
    // holds the link, not from the working directory.
    void link(const std::string& to) { fs::create_symlink(to, file); }
    // Reads the target directly, without going through AppConfig or the link, so it shows what
    // really reached the user's own folder.
    std::string targetText() const
    {
        std::ifstream in(target, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static std::vector<std::string> entries(const std::string& where)
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(where))
            names.push_back(entry.path().filename().string());
        // Sorted, unlike folderEntries in the base, so lists with several names can be compared as
        // well.
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(LinkedFile, IsReadAndSavedThroughAndStaysALink)
{
    // A relative link is read from the link's folder.
    for (const std::string& to : {target, fs::relative(target, folder).string()}) {
        SCOPED_TRACE(to);
        // Removes the link and not what it points to. On the first pass there is nothing to
        // remove, which is not an error.
        fs::remove(file);
        std::ofstream(target) << R"({"apiKey": "kv_mine", "mode": "batch"})";
        ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
        link(to);

        auto loaded = AppConfig::load(paths);
        EXPECT_EQ(loaded.message, std::nullopt);
        EXPECT_EQ(loaded.config.mode, "batch");

        loaded.config.sounds = false;
        const auto saved = loaded.config.saveKeeping(paths, false);
        ASSERT_FALSE(saved.error.has_value()) << saved.error->description();
        EXPECT_EQ(saved.movedAside, std::nullopt);
        EXPECT_TRUE(fs::is_symlink(file)) << "the link was replaced by a file";
        // The link's own text must be unchanged: a relative link that came back as an absolute one
        // would still work here but would break once the user moved both folders.
        EXPECT_EQ(fs::read_symlink(file).string(), to);
        EXPECT_EQ(AppConfig::load(paths).config, loaded.config);
        EXPECT_NE(targetText().find("\"sounds\": false"), std::string::npos) << targetText();
        struct stat info {};
        ASSERT_EQ(::stat(target.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        EXPECT_EQ(entries(folder), std::vector<std::string>{"config.json"}) << "a temporary file was left";
        // The new file has to replace the target in the target's own folder. The list shows that
        // no temporary file or backup stayed behind there.
        EXPECT_EQ(entries(elsewhere), std::vector<std::string>{"velmora.json"});
    }
}

// A broken file behind a link is moved aside in its own folder, and the link keeps naming the
// new file: the backup is the file itself, never the link.
TEST_F(LinkedFile, ABrokenFileBehindTheLinkIsMovedAsideBesideItself)
{
    const std::string broken = R"({"apiKey": "kv_mine", "prettify": "yes"})";
    std::ofstream(target) << broken;
    ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
    link(target);

    ASSERT_TRUE(AppConfig::load(paths).message.has_value());
    const auto saved = with([](AppConfig& c) { c.sounds = false; }).saveKeeping(paths, true);
    ASSERT_FALSE(saved.error.has_value()) << saved.error->description();
    ASSERT_TRUE(saved.movedAside.has_value());
    // The reported path is the resolved one, so the expected folder is resolved too; otherwise a
    // link somewhere above the test root would make equal places look different.
    EXPECT_EQ(fs::path(*saved.movedAside).parent_path(), fs::canonical(elsewhere));
    EXPECT_FALSE(fs::is_symlink(*saved.movedAside));
    std::ifstream in(*saved.movedAside, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), broken);

    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_EQ(fs::read_symlink(file).string(), target);
    EXPECT_FALSE(AppConfig::load(paths).config.sounds);
    EXPECT_EQ(entries(folder), std::vector<std::string>{"config.json"});
    struct stat info {};
    // lstat does not follow links, so the mode is that of the backup itself.
    ASSERT_EQ(::lstat(saved.movedAside->c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u) << "it may hold the key";
}

// A link that leads nowhere is the user's unfinished doing: reported like an unreadable file,
// never replaced, and nothing is made where it points.
TEST_F(LinkedFile, ALinkToNothingIsReportedAndNeverReplaced)
{
    struct Case {
        const char* what;
        std::function<void(LinkedFile&)> arrange;
        // Without the prefix, which is added for the load message. A missing target is named with
        // its full path; a loop has no final target, so it gets the system's text for ELOOP.
        std::string reason;
    };
    const Case cases[] = {
        {"missing target", [](LinkedFile& t) { t.link(t.target); },
         "ссылка ведёт на несуществующий файл " + target},
        {"missing folder", [](LinkedFile& t) { t.link(t.paths.root() + "/gone/velmora.json"); },
         "ссылка ведёт на несуществующий файл " + paths.root() + "/gone/velmora.json"},
        {"a loop",
         [](LinkedFile& t) {
             t.link(t.target);
             fs::create_symlink(t.file, t.target);
         },
         std::generic_category().message(ELOOP)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // fs::remove acts on the link itself and does not follow it, so it also clears the two
        // links that point at each other.
        fs::remove(file);
        fs::remove(target);
        c.arrange(*this);
        const std::string linkedTo = fs::read_symlink(file).string();

        const auto loaded = AppConfig::load(paths);
        EXPECT_EQ(loaded.config, AppConfig{});
        EXPECT_EQ(loaded.message, kPrefix + c.reason);
        const auto failed = AppConfig{}.save(paths);
        ASSERT_TRUE(failed.has_value());
        EXPECT_EQ(failed->description(), c.reason);
        // Even with a failed last load there is no file to keep, so the link must not be moved
        // aside as if it were the broken file.
        for (const bool lastLoadFailed : {true, false}) {
            const auto saved = AppConfig{}.saveKeeping(paths, lastLoadFailed);
            ASSERT_TRUE(saved.error.has_value());
            EXPECT_EQ(saved.error->description(), c.reason);
            EXPECT_EQ(saved.movedAside, std::nullopt);
        }

        EXPECT_TRUE(fs::is_symlink(file));
        EXPECT_EQ(fs::read_symlink(file).string(), linkedTo);
        // One entry means that neither a temporary file nor a backup was made next to the link
        // during the load and the three save attempts.
        EXPECT_EQ(entries(folder), std::vector<std::string>{"config.json"});
        EXPECT_FALSE(fs::exists(paths.root() + "/gone"));
    }
}

} // namespace
