// The snapshot of another application's X11 clipboard that a paste takes and puts back: a
// password manager's mark travels with its secret, an owner still sending large data may go on up
// to the caps, and what does not fit is reported. The owners are real X clients of another process.
#include "desktop/Paster.h"
#include "platform/linux/qt/QtClipboardPasteboard.h"
#include "platform/linux/x11/ClipboardOwnerProbe.h"
#include "platform/sim/SimKeySynth.h"
#include "platform/sim/SimMainQueue.h"
#include "platform/sim/VirtualClock.h"
#include "support/DesktopTestKit.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QProcess>

#include <gtest/gtest.h>

#include <future>

using namespace velmora;
using namespace velmora::desktoptest;
using namespace velmora::linux_backend;

namespace {

const std::string kHtml = "<p>после</p>";

std::string sha1(const std::string& bytes)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha1)
        .toHex()
        .toStdString();
}

class ClipboardSnapshotTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        pasteboard = std::make_shared<QtClipboardPasteboard>();
    }

    void TearDown() override
    {
        if (owner.state() != QProcess::NotRunning) {
            owner.kill();
            owner.waitForFinished(2000);
        }
    }

    /// Another application takes the clipboard; the word it prints after "owned" (a checksum).
    std::string ownClipboardElsewhere(const QStringList& arguments)
    {
        owner.start(QStringLiteral(VELMORA_CLIPBOARD_OWNER), arguments);
        if (!waitUntil([&] { return owner.canReadLine(); }, 30000))
            return {};
        const QList<QByteArray> words = owner.readLine().trimmed().split(' ');
        return words.size() > 1 ? words[1].toStdString() : "owned";
    }

    /// What another client reads from the clipboard for a target (xclip, a real X client).
    std::optional<QByteArray> readClipboard(const QString& target, int timeoutMs = 5000)
    {
        return runPumping("xclip", {"-selection", "clipboard", "-o", "-t", target}, timeoutMs);
    }

    std::shared_ptr<QtClipboardPasteboard> pasteboard;
    QProcess owner;
};

// Password managers mark a secret so that clipboard-history programs skip it. The dictation that
// replaces it for a moment carries the mark too, and the secret comes back with it.
TEST_F(ClipboardSnapshotTest, ASecretKeepsItsMarkAndTheDictationIsMarkedToo)
{
    ASSERT_FALSE(ownClipboardElsewhere({"secret"}).empty());
    auto clock = std::make_shared<sim::VirtualClock>();
    sim::SimMainQueue main(clock);
    sim::SimKeySynth keys;
    EXPECT_TRUE(Paster::paste(pasteboard, keys, main, "продиктовано", true));

    EXPECT_EQ(readClipboard("UTF8_STRING"), QByteArray("продиктовано"));
    EXPECT_EQ(readClipboard("x-kde-passwordManagerHint"), QByteArray("secret"));

    clock->advance(Paster::kRestoreDelaySeconds);
    EXPECT_EQ(readClipboard("UTF8_STRING"), QByteArray("пароль"));
    EXPECT_EQ(readClipboard("x-kde-passwordManagerHint"), QByteArray("secret"));
}

// A large image comes from a toolkit owner in a hundred megabytes' worth of pieces: all of it is
// taken within the size cap, byte for byte, and all of it comes back. How fast the owner sends
// depends on the machine's load, so the time limits are not what is checked here.
TEST_F(ClipboardSnapshotTest, AHundredMegabyteImageIsTakenWholeAndComesBack)
{
    const std::string imageSum = ownClipboardElsewhere({"image", "100"});
    ASSERT_EQ(imageSum.size(), 40u);
    SnapshotLimits limits = QtClipboardPasteboard::kSnapshotLimits;
    limits.idle = std::chrono::seconds(5);
    limits.total = std::chrono::minutes(1);
    const auto wanted = [](const std::vector<std::string>&) {
        return std::vector<std::string>{"UTF8_STRING", "image/png", "text/html"};
    };
    ClipboardOwnerProbe probe;
    const auto read = probe.read(limits, wanted);
    EXPECT_TRUE(read.whole);
    platform::PasteboardItem item(read.data.begin(), read.data.end());
    ASSERT_EQ(item.count("image/png"), 1u);
    EXPECT_EQ(item.at("image/png").size(), std::size_t(100) << 20);
    EXPECT_EQ(sha1(item.at("image/png")), imageSum);
    EXPECT_EQ(item.count("text/html") ? item.at("text/html") : "", kHtml);

    // Read back as another client would, from a thread, while our loop answers it.
    pasteboard->clearContents();
    pasteboard->writeObjects({item});
    auto back = std::async(std::launch::async, [&] { return probe.read(limits, wanted); });
    ASSERT_TRUE(
        waitUntil([&] { return back.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 90000))
        << "the restored clipboard was not read back within 90 s";
    const auto restored = back.get();
    EXPECT_TRUE(restored.whole);
    platform::PasteboardItem again(restored.data.begin(), restored.data.end());
    ASSERT_EQ(again.count("image/png"), 1u);
    EXPECT_EQ(sha1(again.at("image/png")), imageSum);
}

// An owner that keeps sending pieces, each within the idle limit, is waited for past it; one that
// sends without end is cut at the time cap, and the snapshot says it is not whole.
TEST_F(ClipboardSnapshotTest, AnOwnerStillSendingGoesOnUpToTheTimeCap)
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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        const std::string imageSum = ownClipboardElsewhere({"trickle", c.pieces});
        ASSERT_EQ(imageSum.size(), 40u);
        QElapsedTimer timer;
        timer.start();
        const auto snapshot = pasteboard->snapshot();
        const auto elapsed = timer.elapsed();
        EXPECT_LT(elapsed, QtClipboardPasteboard::kSnapshotLimits.total.count() + 1000)
            << "the snapshot kept the main thread past its time cap";
        EXPECT_EQ(snapshot.whole, c.whole);
        ASSERT_EQ(snapshot.items.size(), 1u);
        const auto& item = snapshot.items[0];
        EXPECT_EQ(item.count("text/plain") ? item.at("text/plain") : "", "прежний текст");
        if (c.whole) {
            ASSERT_EQ(item.count("image/png"), 1u);
            EXPECT_EQ(item.at("image/png").size(), std::size_t(12) * 64 * 1024);
            EXPECT_EQ(sha1(item.at("image/png")), imageSum);
            EXPECT_EQ(item.count("text/html") ? item.at("text/html") : "", kHtml);
        } else {
            EXPECT_GE(elapsed, QtClipboardPasteboard::kSnapshotLimits.total.count() - 100);
            EXPECT_EQ(item.count("image/png"), 0u) << "a half-read image would come back broken";
        }
    }
}

// A target too large for the size cap is left out, whether its owner announces its size or only
// shows it by sending; the targets after it still come, and the snapshot says it is not whole.
TEST_F(ClipboardSnapshotTest, ATargetPastTheSizeCapIsLeftOutAndTheRestStillComes)
{
    struct Case {
        const char* name;
        QStringList owner;
    };
    const Case cases[] = {
        {"size announced", {"image", "4"}},
        {"size shown only by the pieces", {"trickle", "40"}},
    };
    SnapshotLimits limits;
    limits.maxBytes = 256 * 1024;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        ASSERT_FALSE(ownClipboardElsewhere(c.owner).empty());
        ClipboardOwnerProbe probe;
        const auto read = probe.read(limits, [](const std::vector<std::string>&) {
            return std::vector<std::string>{"UTF8_STRING", "image/png", "text/html"};
        });
        EXPECT_EQ(read.outcome, ClipboardOwnerProbe::Outcome::answered);
        EXPECT_FALSE(read.whole);
        std::vector<std::pair<std::string, std::string>> expected{{"UTF8_STRING", "прежний текст"},
                                                                  {"text/html", kHtml}};
        EXPECT_EQ(read.data, expected);
    }
}

} // namespace
