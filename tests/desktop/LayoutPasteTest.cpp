// The paste chord in every program while a layout without Latin letters is the active one
// (Russian in "ru,us" and in "us,ru"): the text lands, nothing is typed in the wrong layout,
// and the user's layout is active again afterwards.
#include "desktop/PasteChord.h"
#include "desktop/Paster.h"
#include "platform/linux/desktop/SyntheticKeyLedger.h"
#include "platform/linux/qt/QtClipboardPasteboard.h"
#include "platform/linux/x11/ChordKeymap.h"
#include "platform/linux/x11/X11FocusedApplication.h"
#include "platform/linux/x11/XTestKeySynth.h"
#include "support/DesktopTestKit.h"
#include "support/GtkField.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// After gtest: Xlib's macros (None, Bool) would break its headers.
#include <X11/Xlib.h>

using namespace velmora;
using namespace velmora::desktoptest;
using namespace velmora::linux_backend;

namespace {

// Compared as UTF-8 bytes throughout: the nine Cyrillic letters take two bytes each and the comma
// and space one, so a complete paste is 20 bytes.
const QString kDictated = QString::fromUtf8("Привет, мир");

// Selects the branch of start(); xterm and vte share one, since both are read through a file.
enum class Program { gtk3, qt, xterm, vte };

// The two last fields belong together: the group is a zero-based position in the layout list, so
// Russian is 0 in "ru,us" and 1 in "us,ru".
struct Case {
    const char* name;
    Program program;
    QStringList layout; // setxkbmap arguments
    int russianGroup;   // the group locked before the paste
};
// GoogleTest finds this by argument-dependent lookup and prints the name in place of the struct's
// raw bytes.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class LayoutPasteTest : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        ensureApplication();
        display_ = XOpenDisplay(nullptr);
        // A fatal failure here skips the test body, but TearDown still runs, which is why it
        // checks display_ for null.
        ASSERT_NE(display_, nullptr);
    }
    void TearDown() override
    {
        for (QProcess* process : {&program_}) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(2000);
            }
        }
        gtk_.reset();
        if (display_)
            XCloseDisplay(display_);
    }

    /// Starts the program with the focus; returns how to read what it received.
    std::function<QByteArray()> start(Program program)
    {
        switch (program) {
        case Program::gtk3: {
            gtk_ = std::make_unique<GtkField>();
            if (!gtk_->waitReady())
                return {};
            // A failed read counts as empty text, so a caller that polls simply tries again.
            return [this] { return gtk_->text().value_or("").toUtf8(); };
        }
        case Program::qt: {
            program_.start(QStringLiteral(VELMORA_QT_FIELD), {""});
            if (!waitUntil([&] { return program_.canReadLine(); }, 15000))
                return {};
            program_.readLine(); // "ready"
            // Each line read replaces the one before, without its first five bytes and its
            // newline. A line can be read only once, so qtText_ keeps the latest text for calls
            // that find nothing new.
            return [this] {
                while (program_.canReadLine())
                    qtText_ = program_.readLine().mid(5).chopped(1);
                return qtText_;
            };
        }
        case Program::xterm:
        case Program::vte: {
            // Raw mode hands every byte straight to cat: a wrong chord shows up as its bytes.
            const QString out = dir_.filePath("received");
            // The order matters: stty runs before the file is created, so once the file exists the
            // terminal is already raw. Both %1 markers are replaced by the same path.
            const QString shell = QString("stty raw -echo; : > '%1'; exec cat >> '%1'").arg(out);
            if (program == Program::xterm)
                program_.start("xterm", {"-e", "sh", "-c", shell});
            else
                program_.start("xfce4-terminal", {"--disable-server", "-x", "sh", "-c", shell});
            if (!waitUntil([&] { return QFile::exists(out); }, 15000))
                return {};
            // The file can exist before the window has the focus, so the window is looked up and
            // focused explicitly.
            const auto window =
                runPumping("xdotool", {"search", "--sync", "--onlyvisible", "--limit", "1", "--class",
                                       program == Program::xterm ? "XTerm" : "Xfce4-terminal"});
            if (!window || window->trimmed().isEmpty() ||
                !runPumping("xdotool", {"windowfocus", "--sync", QString::fromUtf8(window->trimmed())}))
                return {};
            // The path is captured by value because the local ends with this call. Opening the
            // file anew each time picks up what cat has appended since.
            return [out] {
                QFile file(out);
                return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            };
        }
        }
        return {};
    }

    Display* display_ = nullptr;
    QTemporaryDir dir_;
    QProcess program_;
    std::unique_ptr<GtkField> gtk_;
    QByteArray qtText_;
};

TEST_P(LayoutPasteTest, TextLandsAndTheUsersLayoutStaysActive)
{
    const Case& c = GetParam();
    ASSERT_TRUE(runPumping("setxkbmap", QStringList{"-option", ""} + c.layout, 10000));
    // The group number only means something for the loaded layout, so this follows setxkbmap.
    ChordKeymap::lockGroup(display_, c.russianGroup);
    XSync(display_, False);
    // Without this check a "us,ru" case left in group 0 would paste under the Latin layout and
    // pass without testing anything.
    ASSERT_EQ(ChordKeymap::lockedGroup(display_), c.russianGroup);

    const auto received = start(c.program);
    ASSERT_TRUE(received) << "the program did not start with the keyboard focus";

    X11FocusedApplication focused(nullptr);
    // The chord depends on which application has the focus, so the program must be running and
    // focused by now.
    const PasteChord chord = pasteChordFor(focused.focusedApplication(), {});
    auto ledger = std::make_shared<SyntheticKeyLedger>();
    XTestKeySynth synth(ledger);
    auto pasteboard = std::make_shared<QtClipboardPasteboard>();
    auto queue = makeMainQueue();
    // With false the former clipboard is not restored, so the dictated text stays available
    // however late the program asks for it.
    Paster::paste(pasteboard, synth, *queue, kDictated.toStdString(), false, chord);

    EXPECT_TRUE(waitUntil([&] { return received() == kDictated.toUtf8(); }, 5000))
        << "got " << received().toHex(' ').toStdString() << " after " << rawValue(chord);
    EXPECT_EQ(ChordKeymap::lockedGroup(display_), c.russianGroup) << "the paste left another layout active";
    // Nothing came afterwards either (a key typed in the wrong group would).
    waitUntil([] { return false; }, 300);
    // The whole content is compared, so even one stray byte after the text fails.
    EXPECT_EQ(received(), kDictated.toUtf8());
}

const QStringList kRuUs{"-layout", "ru,us"};
const QStringList kUsRu{"-layout", "us,ru"};

// The last argument names each test after its case; GoogleTest accepts only letters, digits and
// underscores there, and the names must be unique.
INSTANTIATE_TEST_SUITE_P(
    Programs, LayoutPasteTest,
    ::testing::Values(Case{"gtk3_ru_us", Program::gtk3, kRuUs, 0},
                      Case{"gtk3_us_ru", Program::gtk3, kUsRu, 1}, Case{"qt_ru_us", Program::qt, kRuUs, 0},
                      Case{"qt_us_ru", Program::qt, kUsRu, 1}, Case{"xterm_ru_us", Program::xterm, kRuUs, 0},
                      Case{"vte_ru_us", Program::vte, kRuUs, 0}, Case{"vte_us_ru", Program::vte, kUsRu, 1}),
    [](const auto& instance) { return std::string(instance.param.name); });

} // namespace
