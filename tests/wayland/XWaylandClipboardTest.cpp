// GNOME's compositor offers no data-control, so there the clipboard goes through XWayland. Run
// under scripts/mutter-session: what our X11 clipboard offers must reach a native Wayland window,
// and what that window copies must reach our snapshot and come back after a paste, all without
// a window of ours having the focus.
#include "platform/linux/qt/QtClipboardPasteboard.h"
#include "support/DesktopTestKit.h"
#include "support/GtkField.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QtGlobal>

#include <optional>

using namespace velmora;
using namespace velmora::desktoptest;
using velmora::linux_backend::QtClipboardPasteboard;

namespace {

class XWaylandClipboardTest : public ::testing::Test {
protected:
    static constexpr qint64 kLookIntervalMs = 100;

    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            GTEST_SKIP() << "no Wayland session: run under scripts/mutter-session";
        ensureApplication();
        pasteboard = std::make_shared<QtClipboardPasteboard>();
        // The field is a native Wayland window of another process, and has the focus.
        qputenv("GDK_BACKEND", "wayland");
        field = std::make_unique<GtkField>();
        qunsetenv("GDK_BACKEND");
        ASSERT_TRUE(field->waitReady());
    }

    /// Whether the field's clipboard shows `text` in time (our loop keeps turning: the compositor
    /// asks us for the data). Each look goes field → compositor → XWayland → us and back, which a
    /// loaded machine stretches to seconds. Looks are paced: a miss comes back at once, and GTK 3
    /// quits outright when its requests fill the socket of a compositor that stalls for a moment.
    bool fieldSees(const QString& text)
    {
        std::optional<QString> seen;
        QElapsedTimer sinceLook;
        const bool seenInTime = waitUntil(
            [&] {
                if (sinceLook.isValid() && sinceLook.elapsed() < kLookIntervalMs)
                    return false;
                sinceLook.start();
                return (seen = field->clipboardText()) == text;
            },
            15000, "the Wayland field to see our clipboard");
        if (!seenInTime)
            ADD_FAILURE() << "the field's clipboard still held «" << seen.value_or("(nothing)").toStdString()
                          << "», not «" << text.toStdString() << "» " << field->exitReport().toStdString();
        return seenInTime;
    }

    std::string ourText()
    {
        const auto items = pasteboard->items();
        if (items.empty() || !items[0].count("text/plain"))
            return {};
        return items[0].at("text/plain");
    }

    std::shared_ptr<QtClipboardPasteboard> pasteboard;
    std::unique_ptr<GtkField> field;
};

TEST_F(XWaylandClipboardTest, TextSetHereReachesAWaylandWindow)
{
    pasteboard->clearContents();
    pasteboard->setString("Привет из Velmora");
    EXPECT_TRUE(fieldSees("Привет из Velmora"));
}

TEST_F(XWaylandClipboardTest, AWaylandWindowsCopyIsSnapshottedAndComesBackAfterThePaste)
{
    ASSERT_TRUE(field->copy("прежний текст"));
    ASSERT_TRUE(waitUntil([&] { return ourText() == "прежний текст"; }, 5000));
    const auto former = pasteboard->items();

    pasteboard->clearContents();
    pasteboard->setString("продиктованный текст");
    EXPECT_TRUE(fieldSees("продиктованный текст"));

    pasteboard->clearContents();
    pasteboard->writeObjects(former);
    EXPECT_TRUE(fieldSees("прежний текст"));
}

} // namespace
