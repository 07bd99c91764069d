// Dictated text pasted into real applications through the clipboard and the XTest chord, the
// former clipboard brought back afterwards, and the caret context read through AT-SPI.
#include "desktop/Paster.h"
#include "platform/linux/atspi/AtspiAccessibility.h"
#include "platform/linux/desktop/SyntheticKeyLedger.h"
#include "platform/linux/qt/QtClipboardPasteboard.h"
#include "platform/linux/x11/XInput2KeyMonitor.h"
#include "platform/linux/x11/XTestKeySynth.h"
#include "support/DesktopTestKit.h"
#include "support/GtkField.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>

#include <gtest/gtest.h>

// After gtest: Xlib's macros (None, Bool) would break its headers.
#include <X11/Xlib.h>
#include <X11/keysym.h>

using namespace velmora;
using namespace velmora::desktoptest;
using namespace velmora::linux_backend;

namespace {

const QString kDictated = QString::fromUtf8("Привет, мир");
constexpr unsigned kRightAlt = 108;
constexpr unsigned kLeftShift = 50;
// A key nobody in these tests uses, typed to learn when the monitor has read everything before it.
constexpr unsigned kMarkerKey = 52;
constexpr std::uint16_t kMarkerCode = 6; // the Z position

class PasteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        ledger = std::make_shared<SyntheticKeyLedger>();
        pasteboard = std::make_shared<QtClipboardPasteboard>();
        synth = std::make_shared<XTestKeySynth>(ledger);
        ASSERT_TRUE(synth->available());
    }

    void TearDown() override
    {
        for (unsigned key : {kRightAlt, kLeftShift})
            if (keyboard.isDown(key))
                keyboard.release(key);
        if (owner.state() != QProcess::NotRunning) {
            owner.kill();
            owner.waitForFinished(2000);
        }
    }

    /// Another application owns the clipboard with text and a PNG; returns the PNG bytes.
    QByteArray ownClipboardElsewhere(const char* mode = "rich")
    {
        owner.start(QStringLiteral(VELMORA_CLIPBOARD_OWNER), {mode});
        if (!waitUntil([&] { return owner.canReadLine(); }, 5000,
                       "the clipboard owner to say it owns the clipboard")) {
            ADD_FAILURE() << "waited 5 s for the clipboard owner (" << mode
                          << ") to say it owns the clipboard";
            return {};
        }
        const QList<QByteArray> words = owner.readLine().trimmed().split(' ');
        return words.size() > 1 ? QByteArray::fromBase64(words[1]) : QByteArray("owned");
    }

    /// The snapshot of an owner that never answers: nothing taken, and no long wait for it.
    void expectQuickEmptySnapshot()
    {
        QElapsedTimer timer;
        timer.start();
        const auto items = pasteboard->items();
        EXPECT_LT(timer.elapsed(), 2000);
        for (const auto& item : items)
            EXPECT_TRUE(item.empty());
    }

    /// What another client reads from the clipboard for a target (xclip, a real X client).
    std::optional<QByteArray> readClipboard(const QString& target)
    {
        return runPumping("xclip", {"-selection", "clipboard", "-o", "-t", target});
    }

    std::shared_ptr<SyntheticKeyLedger> ledger;
    std::shared_ptr<QtClipboardPasteboard> pasteboard;
    std::shared_ptr<XTestKeySynth> synth;
    std::shared_ptr<platform::MainQueue> queue = makeMainQueue();
    FakeKeyboard keyboard;
    QProcess owner;
};

TEST_F(PasteTest, LandsInGtkFieldWithHotkeyHeldAndFormerClipboardComesBack)
{
    GtkField field;
    ASSERT_TRUE(field.waitReady());
    const QByteArray png = ownClipboardElsewhere();
    ASSERT_FALSE(png.isEmpty());

    // A monitor sharing the ledger must not see the chord's release and re-press of the held key.
    XInput2KeyMonitor monitor(ledger);
    std::vector<platform::KeyEvent> seen;
    monitor.addGlobalMonitor(platform::kFlagsChangedMask,
                             [&](const platform::KeyEvent& event) { seen.push_back(event); });
    keyboard.press(kRightAlt);
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 1; }));

    Paster::paste(pasteboard, *synth, *queue, kDictated.toStdString(), true);
    EXPECT_TRUE(waitUntil([&] { return field.text() == kDictated; }))
        << field.text().value_or("?").toStdString();
    EXPECT_TRUE(keyboard.isDown(kRightAlt)) << "the held hotkey was not pressed again after the chord";

    // 0.6 s later the other application's text and image are back, byte for byte.
    EXPECT_TRUE(waitUntil([&] { return readClipboard("image/png") == png; }, 5000));
    EXPECT_EQ(readClipboard("UTF8_STRING"), QString::fromUtf8("прежний текст").toUtf8());

    QApplication::processEvents();
    ASSERT_EQ(seen.size(), 1u) << "the monitor saw the chord's own key events";
    EXPECT_EQ(seen[0].modifierFlags & 0x40, 0x40u);
}

// The chord lifts the modifiers the user holds and presses them again afterwards. One the user
// lets go of in between must not stay down in the server, where nothing would ever release it.
TEST_F(PasteTest, ModifierLetGoDuringTheChordIsNotLeftDown)
{
    XInput2KeyMonitor monitor(ledger);
    std::vector<platform::KeyEvent> seen;
    monitor.addGlobalMonitor(platform::kFlagsChangedMask,
                             [&](const platform::KeyEvent& event) { seen.push_back(event); });
    std::vector<std::uint16_t> keyDowns;
    monitor.addGlobalMonitor(platform::kKeyDownMask,
                             [&](const platform::KeyEvent& event) { keyDowns.push_back(event.keyCode); });
    // The events reach the monitor in the order the server had them: once a marker typed now is
    // read, so is everything before it.
    auto everythingRead = [&] {
        const std::size_t before = keyDowns.size();
        keyboard.press(kMarkerKey);
        keyboard.release(kMarkerKey);
        return waitUntil([&] { return keyDowns.size() > before && keyDowns.back() == kMarkerCode; });
    };
    struct Case {
        const char* name;
        unsigned key;
        bool letGo;
        // The loop turns between the chord's halves, so the monitor reads the release before the
        // key-up; in the application both halves are posted at once and it reads it afterwards.
        bool readBetween;
    };
    const Case cases[] = {
        {"Shift held throughout", kLeftShift, false, false},
        {"right Alt held throughout", kRightAlt, false, true},
        {"Shift let go, read after the chord", kLeftShift, true, false},
        {"Shift let go, read before the key-up", kLeftShift, true, true},
        {"right Alt let go, read after the chord", kRightAlt, true, false},
    };
    const auto chord = keyEvents(PasteChord::ctrlV);
    ASSERT_EQ(chord.size(), 2u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        seen.clear();
        keyboard.press(c.key);
        ASSERT_TRUE(waitUntil([&] { return seen.size() == 1; }));

        ASSERT_TRUE(synth->post(chord[0]));
        // Our lifting of the key is in the server before the user lets go of it.
        ASSERT_TRUE(waitUntil([&] { return !keyboard.isDown(c.key); }));
        if (c.letGo) {
            keyboard.release(c.key);
            (void)keyboard.isDown(c.key); // a round trip: the release is in the server
        }
        if (c.readBetween && c.letGo) {
            ASSERT_TRUE(waitUntil([&] { return seen.size() == 2; }));
        } else if (c.readBetween) {
            ASSERT_TRUE(everythingRead()) << "waited for the monitor to read the marker key";
        }
        ASSERT_TRUE(synth->post(chord[1]));

        // The monitor has read everything the chord and the user caused.
        ASSERT_TRUE(everythingRead()) << "waited for the monitor to read the marker key";
        EXPECT_EQ(keyboard.isDown(c.key), !c.letGo);
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back().modifierFlags != 0, !c.letGo) << "the monitor's view of the user's hands";
        if (!c.letGo) {
            keyboard.release(c.key);
            EXPECT_TRUE(waitUntil([&] { return !keyboard.isDown(c.key); }));
            EXPECT_TRUE(waitUntil([&] { return seen.back().modifierFlags == 0; }));
        }
        // Nothing we sent lingers in the ledger to hide a real key: the next press is seen.
        const std::size_t before = seen.size();
        keyboard.press(c.key);
        EXPECT_TRUE(waitUntil([&] { return seen.size() == before + 1; }));
        keyboard.release(c.key);
        EXPECT_TRUE(waitUntil([&] { return seen.size() == before + 2 && !keyboard.isDown(c.key); }));
    }
}

TEST_F(PasteTest, LandsInQtLineEditOfThisProcess)
{
    QLineEdit edit;
    edit.setWindowTitle("velmora-qt-field");
    edit.resize(300, 30);
    edit.show();
    edit.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return edit.hasFocus() && QApplication::focusWidget() == &edit; }));

    Paster::paste(pasteboard, *synth, *queue, kDictated.toStdString(), false);
    EXPECT_TRUE(waitUntil([&] { return edit.text() == kDictated; })) << edit.text().toStdString();
    EXPECT_EQ(readClipboard("UTF8_STRING"), kDictated.toUtf8()) << "without restore the text stays";
}

TEST_F(PasteTest, CharacterBeforeCaretOfGtkField)
{
    AtspiAccessibility accessibility([] { return true; });
    ASSERT_TRUE(accessibility.startListening());
    GtkField field;
    ASSERT_TRUE(field.waitReady());
    ASSERT_TRUE(field.setText(kDictated));
    ASSERT_TRUE(waitUntil([&] { return accessibility.focusedSelectedTextRange().has_value(); }, 8000));

    struct Case {
        int caret;
        std::optional<std::string> expected;
    };
    const Case cases[] = {{11, "р"}, {8, " "}, {7, ","}, {6, "т"}, {1, "П"}, {0, std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caret);
        ASSERT_TRUE(field.setCaret(c.caret));
        ASSERT_TRUE(waitUntil([&] {
            const auto range = accessibility.focusedSelectedTextRange();
            return range && range->location == c.caret;
        }));
        // Each query gives up after a few milliseconds so that a busy program never holds up a
        // paste; on a loaded machine the field may miss that, so ask until it answers.
        std::optional<std::string> seen;
        EXPECT_TRUE(
            waitUntil([&] { return (seen = Paster::characterBeforeCaret(accessibility)) == c.expected; },
                      5000, "the character before the caret"))
            << "last read: " << seen.value_or("(none)");
    }

    // With a selection the character before its start counts, whatever its length.
    ASSERT_TRUE(field.select(5, 10));
    ASSERT_TRUE(waitUntil([&] {
        const auto range = accessibility.focusedSelectedTextRange();
        return range && range->location == 5 && range->length == 5;
    }));
    std::optional<std::string> seen;
    EXPECT_TRUE(waitUntil([&] { return (seen = Paster::characterBeforeCaret(accessibility)) == "е"; }, 5000,
                          "the character before the selection"))
        << "last read: " << seen.value_or("(none)");
}

TEST_F(PasteTest, ClipboardOwnerThatNeverAnswersDoesNotHangTheSnapshot)
{
    ASSERT_FALSE(ownClipboardElsewhere("silent").isEmpty());
    expectQuickEmptySnapshot();
    // And the paste itself still goes through: we take the clipboard over.
    pasteboard->clearContents();
    pasteboard->setString("после");
    EXPECT_EQ(readClipboard("UTF8_STRING"), QByteArray("после"));
}

// Another application copies right after our own paste: until Qt has handled the news, it still
// believes it owns the clipboard. The snapshot must go by the server and keep to its deadline.
TEST_F(PasteTest, ACopyElsewhereThatQtHasNotYetSeenStillGetsTheDeadline)
{
    pasteboard->setString("наш текст");
    ASSERT_TRUE(waitUntil([] { return QGuiApplication::clipboard()->ownsClipboard(); }));
    owner.start(QStringLiteral(VELMORA_CLIPBOARD_OWNER), {"silent"});
    // Waiting on the owner alone turns no events of ours: Qt hears nothing of the new owner.
    ASSERT_TRUE(owner.waitForReadyRead(5000));
    ASSERT_TRUE(QGuiApplication::clipboard()->ownsClipboard());
    expectQuickEmptySnapshot();
}

// The paste and the hotkey wait on the snapshot: an owner that lists its formats at once but
// converts each slowly must not hold them up for more than the one deadline.
TEST_F(PasteTest, ClipboardOwnerThatConvertsSlowlyGetsOneDeadlineForTheWholeSnapshot)
{
    ASSERT_FALSE(ownClipboardElsewhere("slow").isEmpty());
    QElapsedTimer timer;
    timer.start();
    (void)pasteboard->items();
    // Three formats at a second each would take three seconds.
    EXPECT_LT(timer.elapsed(), QtClipboardPasteboard::kSnapshotLimits.idle.count() + 200);
    pasteboard->clearContents();
    pasteboard->setString("после");
    EXPECT_EQ(readClipboard("UTF8_STRING"), QByteArray("после"));
}

TEST_F(PasteTest, LargeClipboardTextSentInPiecesIsTakenWhole)
{
    ASSERT_FALSE(ownClipboardElsewhere("big").isEmpty());
    const auto items = pasteboard->items();
    ASSERT_EQ(items.size(), 1u);
    ASSERT_EQ(items[0].count("text/plain"), 1u);
    EXPECT_EQ(items[0].at("text/plain"), std::string(1024 * 1024, 'x'));
}

TEST_F(PasteTest, PasteKeyIsWhereverTheKeymapPutsLatinV)
{
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    int perCode = 0;
    KeySym* saved = XGetKeyboardMapping(display, 47, 1, &perCode);
    KeySym* savedV = XGetKeyboardMapping(display, 55, 1, &perCode);
    auto remap = [&](int keycode, KeySym lower, KeySym upper) {
        std::vector<KeySym> syms(static_cast<std::size_t>(perCode), NoSymbol);
        syms[0] = lower;
        if (perCode > 1)
            syms[1] = upper;
        XChangeKeyboardMapping(display, keycode, perCode, syms.data(), 1);
        XSync(display, False);
    };
    EXPECT_EQ(XTestKeySynth::physicalV(display), 55u);
    // A Dvorak-like map: V sits where the US period is.
    remap(55, XK_k, XK_K);
    remap(47, XK_v, XK_V);
    EXPECT_EQ(XTestKeySynth::physicalV(display), 47u);
    // A map without any Latin V: the key at the V position is used.
    remap(47, XK_Cyrillic_zhe, XK_Cyrillic_ZHE);
    remap(55, XK_Cyrillic_em, XK_Cyrillic_EM);
    EXPECT_EQ(XTestKeySynth::physicalV(display), 55u);
    XChangeKeyboardMapping(display, 47, perCode, saved, 1);
    XChangeKeyboardMapping(display, 55, perCode, savedV, 1);
    XSync(display, False);
    XFree(saved);
    XFree(savedV);
    XCloseDisplay(display);
}

TEST_F(PasteTest, ChangeCountGrowsWhenAnotherApplicationTakesTheClipboard)
{
    pasteboard->setString("наш");
    const long before = pasteboard->changeCount();
    ASSERT_FALSE(ownClipboardElsewhere().isEmpty());
    EXPECT_TRUE(waitUntil([&] { return pasteboard->changeCount() > before; }));
}

} // namespace
