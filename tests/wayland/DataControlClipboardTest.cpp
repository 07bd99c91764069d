// The snapshot of another application's Wayland clipboard (data-control) that a paste takes and
// puts back, against a real headless sway: a password manager's mark travels with its secret and
// marks the dictation too, an owner that sends nothing costs one idle limit for all its types, and
// one still sending may go on up to the time cap. Run under scripts/wayland-session.
#include "desktop/Paster.h"
#include "platform/linux/wayland/DataControlPasteboard.h"
#include "platform/linux/wayland/WaylandConnection.h"
#include "platform/sim/SimKeySynth.h"
#include "platform/sim/SimMainQueue.h"
#include "platform/sim/VirtualClock.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

using namespace velmora;
using namespace velmora::linux_backend;

namespace {

class DataControlClipboardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("WAYLAND_DISPLAY") || !std::getenv("SWAYSOCK"))
            GTEST_SKIP() << "needs a sway session: run under scripts/wayland-session";
        if (std::system("command -v wl-paste >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "wl-paste is not installed (scripts/install-deps installs it)";
        connection = WaylandConnection::connect();
        ASSERT_TRUE(connection) << "no connection to the compositor";
        pasteboard = DataControlPasteboard::create(connection);
        ASSERT_TRUE(pasteboard) << "sway did not offer data-control";
    }

    void TearDown() override
    {
        if (owner.state() != QProcess::NotRunning) {
            owner.kill();
            owner.waitForFinished(2000);
        }
    }

    /// Keeps our compositor connection answering (a reader asks its owner for the bytes) until
    /// `done` holds or the time is up.
    bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 5000)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            connection->roundtrip();
            if (done())
                return true;
            QThread::msleep(10);
        }
        return done();
    }

    /// Another application takes the clipboard; the word it prints after "owned", if any.
    std::optional<std::string> ownClipboardElsewhere(const QStringList& arguments)
    {
        owner.start(QStringLiteral(VELMORA_WAYLAND_CLIPBOARD_OWNER), arguments);
        if (!pumpUntil([&] { return owner.canReadLine(); }, 10000))
            return std::nullopt;
        const QList<QByteArray> words = owner.readLine().trimmed().split(' ');
        // The compositor has told us of the new selection once our count has moved.
        return words.size() > 1 ? words[1].toStdString() : std::string();
    }

    /// What a Wayland client reads from the clipboard for a type (wl-paste), while our
    /// connection keeps serving what we own.
    std::optional<std::string> readClipboard(const QString& type)
    {
        QProcess paste;
        paste.start("wl-paste", {"--no-newline", "--type", type});
        if (!pumpUntil([&] { return paste.state() == QProcess::NotRunning; }))
            return std::nullopt;
        if (paste.exitStatus() != QProcess::NormalExit || paste.exitCode() != 0)
            return std::nullopt;
        return paste.readAllStandardOutput().toStdString();
    }

    std::shared_ptr<WaylandConnection> connection;
    std::shared_ptr<DataControlPasteboard> pasteboard;
    QProcess owner;
};

TEST_F(DataControlClipboardTest, ASecretKeepsItsMarkAndTheDictationIsMarkedToo)
{
    ASSERT_TRUE(ownClipboardElsewhere({"--secret", "пароль"}));
    ASSERT_TRUE(pumpUntil([&] { return readClipboard("text/plain") == "пароль"; }));
    auto clock = std::make_shared<sim::VirtualClock>();
    sim::SimMainQueue main(clock);
    sim::SimKeySynth keys;
    Paster::paste(pasteboard, keys, main, "продиктовано", true);

    EXPECT_EQ(readClipboard("text/plain"), "продиктовано");
    EXPECT_EQ(readClipboard("x-kde-passwordManagerHint"), "secret");

    clock->advance(Paster::kRestoreDelaySeconds);
    EXPECT_EQ(readClipboard("text/plain"), "пароль");
    EXPECT_EQ(readClipboard("x-kde-passwordManagerHint"), "secret");
}

// Each of the six types would once have had the idle limit of its own.
TEST_F(DataControlClipboardTest, AnOwnerThatSendsNothingCostsOneIdleLimitForAllItsTypes)
{
    ASSERT_TRUE(ownClipboardElsewhere({"--silent"}));
    QElapsedTimer timer;
    timer.start();
    const auto snapshot = pasteboard->snapshot();
    EXPECT_LT(timer.elapsed(), 3 * DataControlPasteboard::kSnapshotLimits.idle.count());
    EXPECT_FALSE(snapshot.whole);
    for (const auto& item : snapshot.items)
        EXPECT_TRUE(item.empty());
}

// An owner that keeps sending pieces, each within the idle limit, is waited for past it; one that
// sends without end is cut at the time cap, after the text, and the snapshot says it is not whole.
TEST_F(DataControlClipboardTest, AnOwnerStillSendingGoesOnUpToTheTimeCap)
{
    struct Case {
        const char* name;
        const char* pieces; // of 64 KB, a tenth of a second apart; 0: without end
        bool whole;
    };
    const Case cases[] = {
        {"twelve pieces over more than a second", "12", true},
        {"pieces without end", "0", false},
    };
    const long cap = DataControlPasteboard::kSnapshotLimits.total.count();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        const auto imageSum = ownClipboardElsewhere({"--trickle", c.pieces});
        ASSERT_TRUE(imageSum);
        ASSERT_TRUE(pumpUntil([&] { return readClipboard("text/plain;charset=utf-8") == "прежний текст"; }));
        QElapsedTimer timer;
        timer.start();
        const auto snapshot = pasteboard->snapshot();
        const auto elapsed = timer.elapsed();
        EXPECT_LT(elapsed, cap + 1000) << "the snapshot kept the main thread past its time cap";
        EXPECT_EQ(snapshot.whole, c.whole);
        ASSERT_EQ(snapshot.items.size(), 1u);
        const auto& item = snapshot.items[0];
        const auto text = item.find("text/plain;charset=utf-8");
        EXPECT_EQ(text != item.end() ? text->second : "", "прежний текст");
        const auto image = item.find("image/png");
        if (c.whole) {
            ASSERT_NE(image, item.end());
            EXPECT_EQ(image->second.size(), std::size_t(12) * 64 * 1024);
            EXPECT_EQ(
                QCryptographicHash::hash(QByteArray::fromStdString(image->second), QCryptographicHash::Sha1)
                    .toHex()
                    .toStdString(),
                *imageSum);
        } else {
            EXPECT_GE(elapsed, cap - 100);
            EXPECT_EQ(image, item.end()) << "a half-read image would come back broken";
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Our compositor connection listens through the Qt loop, as in the application.
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int failed = RUN_ALL_TESTS();
    // Every case skipped (no sway): CTest shows a skip, not a pass.
    const auto* unit = ::testing::UnitTest::GetInstance();
    if (failed == 0 && unit->test_to_run_count() > 0 &&
        unit->skipped_test_count() == unit->test_to_run_count())
        return 77;
    return failed;
}
