// Holding a bare modifier as the hotkey in Firefox ESR: a lone press and release of Alt opens
// its menu bar, and the paste's Ctrl+V would then go to the menu ("View") instead of the page.
// While the hotkey is held, a masking key of ours tells the program it was part of a chord;
// our own key monitor never takes that key for one the user typed.
#include "desktop/HotkeyMonitor.h"
#include "desktop/Paster.h"
#include "platform/linux/desktop/SyntheticKeyLedger.h"
#include "platform/linux/qt/QtClipboardPasteboard.h"
#include "platform/linux/x11/XInput2KeyMonitor.h"
#include "platform/linux/x11/XTestKeySynth.h"
#include "support/DesktopTestKit.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::desktoptest;
using namespace velmora::linux_backend;

namespace {

constexpr unsigned kRightAlt = 108, kRightSuper = 134;

// The page shows its textarea's text (URL-encoded) and the last key events it saw in its title,
// which the browser keeps short.
const char* const kPage =
    R"(<!doctype html><html><head><meta charset="utf-8"><title>velmora:start</title></head>
<body style="margin:0"><textarea id="t" autofocus style="width:100%;height:300px"></textarea>
<script>
const log = [];
const t = document.getElementById('t');
function show() { document.title = 'velmora:' + encodeURIComponent(t.value) + '|' + log.slice(-10).join(','); }
addEventListener('keydown', e => { log.push('+' + e.key); show(); }, true);
addEventListener('keyup', e => { log.push('-' + e.key); show(); }, true);
t.addEventListener('input', show);
</script></body></html>)";

// A fresh profile that asks nothing at start.
const char* const kPrefs = R"(user_pref("browser.shell.checkDefaultBrowser", false);
user_pref("browser.startup.homepage_override.mstone", "ignore");
user_pref("browser.aboutwelcome.enabled", false);
user_pref("datareporting.policy.dataSubmissionEnabled", false);
user_pref("toolkit.telemetry.reportingpolicy.firstRun", false);
user_pref("browser.sessionstore.resume_from_crash", false);
)";

class FirefoxPage {
public:
    bool start()
    {
        if (QStandardPaths::findExecutable("firefox-esr").isEmpty())
            return false;
        QFile page(dir_.filePath("page.html"));
        QFile prefs(dir_.filePath("user.js"));
        if (!page.open(QIODevice::WriteOnly) || !prefs.open(QIODevice::WriteOnly))
            return false;
        page.write(kPage);
        prefs.write(kPrefs);
        page.close();
        prefs.close();
        // Its own home and profile: nothing of the machine's user is read or left behind.
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", dir_.path());
        process_.setProcessEnvironment(environment);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start("firefox-esr", {"--no-remote", "--new-instance", "--profile", dir_.path(),
                                       QUrl::fromLocalFile(page.fileName()).toString()});
        if (!process_.waitForStarted(10000))
            return false;
        const auto found = runPumping(
            "xdotool", {"search", "--sync", "--onlyvisible", "--limit", "1", "--name", "velmora:"}, 90000);
        if (!found || found->trimmed().isEmpty())
            return false;
        window_ = QString::fromUtf8(found->trimmed());
        return focus();
    }

    /// The window has the keyboard and the textarea the caret.
    bool focus()
    {
        return runPumping("xdotool", {"windowfocus", "--sync", window_}) &&
               runPumping("xdotool", {"mousemove", "--window", window_, "300", "200", "click", "1"});
    }

    ~FirefoxPage()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    /// What the page shows in its title: the text and the last key events ("+Alt", "-Alt").
    struct State {
        QString text;
        QStringList log;
    };
    State state()
    {
        const auto title = runPumping("xprop", {"-id", window_, "_NET_WM_NAME"});
        lastTitle_ = title.value_or("(none)");
        const auto match =
            QRegularExpression("velmora:([^ |\"]*)\\|([^ \"]*)").match(QString::fromUtf8(lastTitle_));
        if (!match.hasMatch())
            return {};
        return {QUrl::fromPercentEncoding(match.captured(1).toUtf8()),
                match.captured(2).split(',', Qt::SkipEmptyParts)};
    }
    QString text() { return state().text; }
    QByteArray lastTitle_;

private:
    QTemporaryDir dir_;
    QProcess process_;
    QString window_;
};

TEST(ModifierMask, HeldHotkeyNeverReachesFirefoxAsALoneModifierTap)
{
    ensureApplication();
    FirefoxPage firefox;
    if (QStandardPaths::findExecutable("firefox-esr").isEmpty())
        GTEST_SKIP() << "firefox-esr is not installed (scripts/install-deps installs it)";
    ASSERT_TRUE(firefox.start()) << "Firefox did not show the page with the keyboard focus";

    auto ledger = std::make_shared<SyntheticKeyLedger>();
    XTestKeySynth synth(ledger);
    auto pasteboard = std::make_shared<QtClipboardPasteboard>();
    auto queue = makeMainQueue();
    auto keys = std::make_shared<XInput2KeyMonitor>(ledger);
    FakeKeyboard keyboard;

    struct Hotkey {
        const char* name;
        HotkeyKind kind;
        unsigned keycode;
        const char* key; // as the page names it
        QString text;
    };
    const Hotkey hotkeys[] = {{"right Alt", HotkeyKind::rightAlt, kRightAlt, "Alt", "Привет"},
                              {"right Super", HotkeyKind::rightSuper, kRightSuper, "Meta", ", мир"}};
    QString expected;
    for (const auto& h : hotkeys) {
        SCOPED_TRACE(h.name);
        auto hotkey = std::make_shared<HotkeyMonitor>(keys, h.kind);
        int downs = 0, ups = 0, others = 0;
        // As the controller does: once the press has started a recording, mask it.
        hotkey->onDown = [&] {
            ++downs;
            EXPECT_TRUE(synth.maskHeldModifier());
        };
        hotkey->onUp = [&] { ++ups; };
        hotkey->onOtherKey = [&](std::uint16_t) { ++others; };
        hotkey->start();

        keyboard.press(h.keycode);
        ASSERT_TRUE(waitUntil([&] { return downs == 1; })) << "the hotkey was not seen";
        waitUntil([] { return false; }, 400); // the user speaks
        keyboard.release(h.keycode);
        ASSERT_TRUE(waitUntil([&] { return ups == 1; }));
        EXPECT_EQ(others, 0) << "the masking key was taken for a key the user typed (it cancels)";

        // The answer comes after the 0.2 s tail at the earliest; by then a menu bar would be open.
        waitUntil([] { return false; }, 400);
        Paster::paste(pasteboard, synth, *queue, h.text.toStdString(), false);
        expected += h.text;
        EXPECT_TRUE(waitUntil([&] { return firefox.text() == expected; }, 5000))
            << "the page holds \"" << firefox.text().toStdString() << "\" ("
            << firefox.lastTitle_.toStdString() << ")";

        // Firefox saw another key between the modifier's press and its release.
        const QStringList log = firefox.state().log;
        const QString down = QString("+") + h.key, up = QString("-") + h.key;
        int pressedAt = -1;
        bool masked = false, released = false;
        for (int i = 0; i < log.size(); ++i) {
            const QString& event = log[i];
            if (event == down && pressedAt < 0)
                pressedAt = i;
            else if (pressedAt >= 0 && event == up) {
                released = true;
                break;
            } else if (pressedAt >= 0 && event.startsWith('+') && event != down)
                masked = true;
        }
        EXPECT_TRUE(released) << "Firefox did not see the hotkey";
        EXPECT_TRUE(masked) << "Firefox saw a lone " << h.key << ": " << log.join(' ').toStdString();
        hotkey->stop();
        // The next hotkey's events are told apart from these.
        ASSERT_TRUE(firefox.focus());
    }
    QProcess::execute("import",
                      {"-window", "root", artifactDirectory() + "/firefox-after-masked-hotkeys.png"});
}

} // namespace
