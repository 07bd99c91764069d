// Dictated text pasted into real terminal emulators: the chord is chosen from the focused
// window's class (Ctrl+V would be "insert the next key literally" there), xterm's Shift+Insert
// pastes the primary selection, and both selections come back afterwards.
#include "desktop/PasteChord.h"
#include "desktop/Paster.h"
#include "platform/linux/desktop/SyntheticKeyLedger.h"
#include "platform/linux/qt/QtClipboardPasteboard.h"
#include "platform/linux/x11/X11FocusedApplication.h"
#include "platform/linux/x11/XTestKeySynth.h"
#include "support/DesktopTestKit.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::desktoptest;
using namespace velmora::linux_backend;

namespace {

const QString kDictated = QString::fromUtf8("Привет, терминал");

struct Terminal {
    const char* name;
    QString program;
    QStringList arguments; // the shell command is appended
    QString windowClass;   // as xdotool searches it
    PasteChord chord;
};
// Test names and messages show the case by its name, not its bytes.
void PrintTo(const Terminal& terminal, std::ostream* os)
{
    *os << terminal.name;
}

class TerminalPasteTest : public ::testing::TestWithParam<Terminal> {
protected:
    void SetUp() override { ensureApplication(); }

    void TearDown() override
    {
        for (QProcess* process : {&terminal, &clipboardOwner, &primaryOwner}) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(2000);
            }
        }
    }

    /// Another client owns a selection with `text` until it loses it (xclip stays in front here).
    void own(QProcess& owner, const char* selection, const QString& text)
    {
        owner.start("xclip", {"-selection", selection, "-i", "-quiet"});
        ASSERT_TRUE(owner.waitForStarted());
        owner.write(text.toUtf8());
        owner.closeWriteChannel();
        ASSERT_TRUE(waitUntil([&] { return read(selection) == text.toUtf8(); }));
    }

    std::optional<QByteArray> read(const char* selection)
    {
        return runPumping("xclip", {"-selection", selection, "-o", "-t", "UTF8_STRING"});
    }

    QProcess terminal, clipboardOwner, primaryOwner;
};

TEST_P(TerminalPasteTest, TextLandsInTheShellAndBothSelectionsComeBack)
{
    const Terminal& t = GetParam();
    QTemporaryDir dir;
    const QString out = dir.filePath("received");
    // Raw mode hands every byte straight to cat: a wrong chord shows up as its control byte.
    const QString shell = QString("stty raw -echo; : > '%1'; exec cat >> '%1'").arg(out);
    terminal.start(t.program, t.arguments + QStringList{"sh", "-c", shell});
    ASSERT_TRUE(terminal.waitForStarted());
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(out); }, 15000)) << "the terminal's shell never started";

    const auto window = runPumping(
        "xdotool", {"search", "--sync", "--onlyvisible", "--limit", "1", "--class", t.windowClass});
    ASSERT_TRUE(window && !window->trimmed().isEmpty());
    ASSERT_TRUE(runPumping("xdotool", {"windowfocus", "--sync", QString::fromUtf8(window->trimmed())}));

    own(clipboardOwner, "clipboard", "прежний буфер");
    own(primaryOwner, "primary", "прежнее выделение");

    X11FocusedApplication focused(nullptr);
    const auto app = focused.focusedApplication();
    const PasteChord chord = pasteChordFor(app, {});
    ASSERT_EQ(chord, t.chord) << (app.windowClasses.empty() ? "no class" : app.windowClasses.back());

    auto ledger = std::make_shared<SyntheticKeyLedger>();
    XTestKeySynth synth(ledger);
    auto pasteboard = std::make_shared<QtClipboardPasteboard>();
    auto queue = makeMainQueue();
    Paster::paste(pasteboard, synth, *queue, kDictated.toStdString(), true, chord);

    auto received = [&] {
        QFile file(out);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    EXPECT_TRUE(waitUntil([&] { return received() == kDictated.toUtf8(); }, 5000))
        << received().toHex(' ').toStdString();

    // 0.6 s later the other applications' texts are back in both selections.
    EXPECT_TRUE(waitUntil([&] { return read("clipboard") == QString::fromUtf8("прежний буфер").toUtf8(); }));
    EXPECT_TRUE(
        waitUntil([&] { return read("primary") == QString::fromUtf8("прежнее выделение").toUtf8(); }));
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, TerminalPasteTest,
    ::testing::Values(
        Terminal{"xterm", "xterm", {"-e"}, "XTerm", PasteChord::shiftInsert},
        Terminal{
            "vte", "xfce4-terminal", {"--disable-server", "-x"}, "Xfce4-terminal", PasteChord::ctrlShiftV}),
    [](const auto& instance) { return std::string(instance.param.name); });

} // namespace
