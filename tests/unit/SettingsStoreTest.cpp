#include "app/SettingsStore.h"
#include "platform/sim/SimPaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace velmora;

namespace {

class SettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override { std::filesystem::create_directories(AppConfig::folderPath(paths)); }
    void write(const std::string& text) { std::ofstream(AppConfig::filePath(paths)) << text; }
    std::string read()
    {
        std::ifstream in(AppConfig::filePath(paths));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::vector<std::string> backups()
    {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(AppConfig::folderPath(paths)))
            if (entry.path().filename().string().rfind("config.json.bak-", 0) == 0)
                found.push_back(entry.path().string());
        return found;
    }

    sim::SimPaths paths;
    SettingsStore store;
};

// A file that cannot be used gives the defaults and says so; it survives the first save, moved
// aside, and the store says where it went. Saves after that simply replace the file.
TEST_F(SettingsStoreTest, ABrokenFileIsMovedAsideBeforeTheFirstSave)
{
    const std::string broken = R"({"apiKey": "kv_x", "prettify": "yes"})";
    write(broken);
    store.load(paths);
    ASSERT_TRUE(store.error());
    EXPECT_TRUE(store.fileRejected());
    EXPECT_EQ(store.config(), AppConfig{});

    store.edit().sounds = false;
    EXPECT_EQ(store.save(paths), std::nullopt);
    EXPECT_FALSE(store.fileRejected());
    const auto moved = backups();
    ASSERT_EQ(moved.size(), 1u);
    ASSERT_TRUE(store.error());
    EXPECT_EQ(*store.error(), "config.json с ошибкой перенесён в " + moved.front());
    std::ifstream kept(moved.front());
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), broken);

    store.edit().sounds = true;
    EXPECT_EQ(store.save(paths), std::nullopt);
    EXPECT_EQ(backups().size(), 1u) << "a good file is replaced, not moved aside again";
    SettingsStore again;
    again.load(paths);
    EXPECT_FALSE(again.error());
    EXPECT_EQ(again.config(), store.config());
}

// Opening the file needs one: it is written only when missing, never over the user's file.
TEST_F(SettingsStoreTest, TheFileIsCreatedForOpeningOnlyWhenMissing)
{
    write(R"({"apiKey": "kv_y"})");
    store.load(paths);
    store.edit().sounds = false;
    const std::string before = read();
    store.createIfMissing(paths);
    EXPECT_EQ(read(), before);

    std::filesystem::remove(AppConfig::filePath(paths));
    store.createIfMissing(paths);
    SettingsStore reread;
    reread.load(paths);
    EXPECT_EQ(reread.config(), store.config());
}

} // namespace
