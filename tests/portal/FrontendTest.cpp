// The hotkey and the paste chord through the real desktop portal frontend: our portal code talks
// to /usr/libexec/xdg-desktop-portal on a private bus, which forwards to a test desktop
// (portal_backend.py) that fires the shortcuts and records the injected keys. The controller on
// top is the real one on the simulated platform, so hold, tap and cancel follow its own rules.

#include "PortalRig.h"

#include "desktop/Paster.h"
#include "platform/linux/portal/PortalGlobalShortcuts.h"
#include "platform/linux/portal/PortalRemoteDesktop.h"
#include "scenario/ControllerHarness.h"

#include <QCoreApplication>
#include <QFile>

#include <linux/input-event-codes.h>

#include <cstdio>

using velmora::State;
using velmora::linux_backend::PortalGlobalShortcuts;
using velmora::linux_backend::PortalRemoteDesktop;
using velmora::linux_backend::UinputKeySynth;

namespace velmora::testing {
namespace {

using Keys = std::vector<std::pair<int, int>>;

// A key with no symbol in the session's layout: what masks a held modifier.
constexpr int kSpare = KEY_F24;
const Keys kFreshSessionTap{{KEY_LEFTCTRL, 1}, {KEY_LEFTCTRL, 0}};
const Keys kMask{{kSpare, 1}, {kSpare, 0}};
const Keys kChord{{KEY_LEFTCTRL, 1}, {KEY_V, 1}, {KEY_V, 0}, {KEY_LEFTCTRL, 0}};

Keys joined(std::initializer_list<Keys> parts)
{
    Keys all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

class Frontend : public ControllerHarness {
protected:
    PortalRig rig;
    std::shared_ptr<PortalGlobalShortcuts> shortcuts;
    std::shared_ptr<PortalRemoteDesktop> remote;
    int hotkeyDowns = 0;

    void SetUp() override
    {
        ASSERT_TRUE(rig.start()) << rig.failure();
        shortcuts = std::make_shared<PortalGlobalShortcuts>(rig.bus(), QStringLiteral("F9"));
        UinputKeySynth::Layout layout;
        layout.spareCode = kSpare;
        remote = std::make_shared<PortalRemoteDesktop>(rig.bus(), layout);
        // Every hotkey press the controller sees, counted beside it.
        shortcuts->addGlobalMonitor(platform::kFlagsChangedMask, [this](const platform::KeyEvent& event) {
            if (event.keyCode == platform::key::rightAlt && event.modifierFlags)
                ++hotkeyDowns;
        });
    }

    /// Opens both portal paths as the application does at setup, then launches the controller.
    void launchOnPortals(bool expectPaste = true)
    {
        shortcuts->open();
        remote->start();
        wait([&] { return shortcuts->available(); }, "the shortcuts to be bound through the portal");
        wait([&] { return remote->state() != PortalRemoteDesktop::State::starting; },
             "the remote-desktop session to start or be refused");
        ASSERT_EQ(remote->available(), expectPaste) << remote->error();
        grantEverything();
        // The paste reaches the focused application only while the remote desktop is started:
        // on Linux that is what "accessibility" gates.
        sim.accessibility->setTrusted(remote->available());
        auto config = readyConfig();
        config.mode = "batch";
        config.tapToToggle = true;
        ASSERT_FALSE(config.save(*sim.paths).has_value());
        auto platform = sim.platform();
        platform.keyMonitor = shortcuts;
        platform.keySynth = remote;
        app = std::make_shared<AppDelegate>(platform);
        app->applicationDidFinishLaunching();
    }

    void wait(const std::function<bool()>& done, const std::string& what, double seconds = 20)
    {
        if (!PortalRig::waitFor(done, seconds))
            FAIL() << "gave up after " << seconds << " s waiting for " << what << "; the desktop saw "
                   << rig.report().dump();
    }
    State::Kind state() const { return app->state().kind; }
    void fire(const char* id, bool down) { ASSERT_TRUE(rig.fire(QString::fromLatin1(id), down)) << id; }
    /// Fires the shortcut and waits until the controller's state is `expected`.
    void fireUntil(const char* id, bool down, State::Kind expected)
    {
        fire(id, down);
        wait([&] { return state() == expected; },
             std::string("the controller to follow ") + id + (down ? " down" : " up"));
    }
    /// Holds the dictation shortcut while 0.8 s of speech is heard, lets it go, and waits for
    /// the release to end the hold.
    void holdAndRelease()
    {
        fireUntil(PortalGlobalShortcuts::kDictate, true, State::Kind::holding);
        speak(0.8);
        advance(0.8);
        fire(PortalGlobalShortcuts::kDictate, false);
        wait([&] { return state() != State::Kind::holding; }, "the release to end the hold");
        advance(0.2);
    }
    /// Answers the recognition and lets the paste chord run its course on the virtual clock.
    void deliver(const std::string& text)
    {
        answerBatch(recognised(text));
        for (int i = 0; i < 20; ++i)
            advance(0.1);
    }
    void waitForKeys(const Keys& expected)
    {
        wait([&] { return rig.keys().size() >= expected.size(); }, "the injected keys to reach the desktop");
        EXPECT_EQ(rig.keys(), expected);
    }
};

TEST_F(Frontend, Hold)
{
    launchOnPortals();
    holdAndRelease();
    EXPECT_EQ(state(), State::Kind::processing);
    deliver("привет мир");
    EXPECT_EQ(state(), State::Kind::idle);
    // The modifier tap a new session's first key may be lost to, the mask of the held hotkey at
    // the press, then Ctrl+V: all as evdev codes through the portal.
    waitForKeys(joined({kFreshSessionTap, kMask, kChord}));
    // The shortcut was offered with its suggested key, in CreateSession as well.
    const auto created = rig.calls("GlobalShortcuts.CreateSession");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0]["options"]["shortcuts"][0][0], "dictate");
    EXPECT_EQ(created[0]["options"]["shortcuts"][0][1]["preferred_trigger"], "F9");
    EXPECT_FALSE(created[0]["options"]["shortcuts"][1][1].contains("preferred_trigger")); // cancel: none
    const auto bound = rig.calls("GlobalShortcuts.BindShortcuts");
    ASSERT_EQ(bound.size(), 1u);
    EXPECT_EQ(bound[0]["shortcuts"].size(), 2u);
    // A keyboard-only remote desktop; version 1 keeps no consent, so none is asked to persist.
    const auto selected = rig.calls("RemoteDesktop.SelectDevices");
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0]["options"]["types"], 1);
    EXPECT_FALSE(selected[0]["options"].contains("persist_mode"));
    EXPECT_EQ(remote->portalVersion(), 1u);
}

TEST_F(Frontend, TapToggle)
{
    launchOnPortals();
    // A press and release with no time between them is a tap: the dictation stays on.
    fireUntil(PortalGlobalShortcuts::kDictate, true, State::Kind::holding);
    fireUntil(PortalGlobalShortcuts::kDictate, false, State::Kind::toggled);
    speak(1.5);
    advance(1.5);
    // The next press stops it.
    fire(PortalGlobalShortcuts::kDictate, true);
    wait([&] { return state() != State::Kind::toggled; }, "the second tap to stop the dictation");
    fire(PortalGlobalShortcuts::kDictate, false);
    advance(0.2);
    EXPECT_EQ(state(), State::Kind::processing);
    deliver("переключение");
    EXPECT_EQ(state(), State::Kind::idle);
    waitForKeys(joined({kFreshSessionTap, kMask, kMask, kChord}));
}

// KDE sends Activated again for every key repeat while the shortcut is held.
TEST_F(Frontend, RepeatsIgnored)
{
    launchOnPortals();
    fireUntil(PortalGlobalShortcuts::kDictate, true, State::Kind::holding);
    for (int i = 0; i < 5; ++i) {
        speak(0.2);
        advance(0.2);
        fire(PortalGlobalShortcuts::kDictate, true);
    }
    // The repeats and the release travel in order: once the release is through, so are they.
    fire(PortalGlobalShortcuts::kDictate, false);
    wait([&] { return state() != State::Kind::holding; }, "the release to end the hold");
    EXPECT_EQ(hotkeyDowns, 1);
    advance(0.2);
    EXPECT_EQ(state(), State::Kind::processing);
    deliver("повторы");
    waitForKeys(joined({kFreshSessionTap, kMask, kChord}));
}

TEST_F(Frontend, KeyboardWokenAtStart)
{
    launchOnPortals();
    // As soon as the session starts, before any dictation: the harmless tap that a new
    // session's first key may be lost to.
    waitForKeys(kFreshSessionTap);
    // A paste right then waits a moment after it: Mutter drops what follows the first key at once.
    Paster::postCtrlV(*remote);
    waitForKeys(joined({kFreshSessionTap, kChord}));
    const auto keys = rig.report()["keys"];
    ASSERT_EQ(keys.size(), 6u);
    EXPECT_GE(keys[2][2].get<double>() - keys[1][2].get<double>(), 0.3);
}

TEST_F(Frontend, Cancel)
{
    launchOnPortals();
    fireUntil(PortalGlobalShortcuts::kDictate, true, State::Kind::holding);
    speak(0.8);
    advance(0.8);
    fireUntil(PortalGlobalShortcuts::kCancel, true, State::Kind::idle);
    fire(PortalGlobalShortcuts::kCancel, false);
    // Letting go of the dictation key afterwards starts nothing and sends nothing.
    fire(PortalGlobalShortcuts::kDictate, false);
    fire(PortalGlobalShortcuts::kDictate, true);
    wait([&] { return state() == State::Kind::holding; }, "the next press after the cancel");
    EXPECT_EQ(sim.httpClient->requests().size(), 0u);
    waitForKeys(joined({kFreshSessionTap, kMask, kMask}));
}

TEST_F(Frontend, ConsentRefused)
{
    rig.setConsent(false);
    launchOnPortals(false);
    EXPECT_EQ(remote->state(), PortalRemoteDesktop::State::refused);
    EXPECT_NE(remote->error().find("буфере обмена"), std::string::npos) << remote->error();
    EXPECT_FALSE(remote->post({platform::key::v, true, platform::modifier::control}));
    holdAndRelease();
    deliver("текст остаётся");
    // The text waits on the clipboard and the status says why; nothing was typed.
    EXPECT_EQ(sim.pasteboard->plainText(), std::optional<std::string>("текст остаётся"));
    EXPECT_EQ(app->lastError(), sim.platform().wording.noAccessibilityPaste);
    EXPECT_TRUE(rig.keys().empty());
    EXPECT_EQ(rig.calls("RemoteDesktop.Start").size(), 1u);
}

TEST_F(Frontend, SessionClosedByDesktop)
{
    launchOnPortals();
    fireUntil(PortalGlobalShortcuts::kDictate, true, State::Kind::holding);
    speak(0.8);
    advance(0.8);
    // The desktop ends the shortcuts' session mid-hold: the key is let go, what was said is kept.
    ASSERT_TRUE(rig.closeSession("shortcuts"));
    wait([&] { return state() != State::Kind::holding; }, "the closed session to let the hotkey go");
    advance(0.2);
    EXPECT_EQ(state(), State::Kind::processing);
    deliver("первый");
    waitForKeys(joined({kFreshSessionTap, kMask, kChord}));
    // A new session is created and bound, and the next press works through it.
    wait([&] { return rig.calls("GlobalShortcuts.BindShortcuts").size() == 2 && shortcuts->available(); },
         "the shortcuts' session to be created again");
    holdAndRelease();
    deliver("второй");
    waitForKeys(joined({kFreshSessionTap, kMask, kChord, kMask, kChord}));
    // Under the same name both times: KDE Plasma keeps the user's keys under it.
    const auto created = rig.calls("GlobalShortcuts.CreateSession");
    ASSERT_EQ(created.size(), 2u);
    for (const auto& call : created)
        EXPECT_EQ(call["options"]["session_handle_token"], PortalGlobalShortcuts::kSessionToken);

    // The desktop ends the remote desktop too: the paste path is gone until set up again, and
    // says so instead of typing into nothing.
    ASSERT_TRUE(rig.closeSession("remote"));
    wait([&] { return !remote->available(); }, "the closed remote-desktop session to be noticed");
    EXPECT_FALSE(remote->post({platform::key::v, true, platform::modifier::control}));
    EXPECT_FALSE(remote->error().empty());
}

TEST_F(Frontend, PortalGoesAwayAndComesBack)
{
    launchOnPortals();
    waitForKeys(kFreshSessionTap);
    ASSERT_TRUE(rig.stopFrontend());
    wait([&] { return !shortcuts->available() && !remote->available(); }, "the portal's end to be noticed");
    EXPECT_FALSE(remote->post({platform::key::v, true, platform::modifier::control}));
    ASSERT_TRUE(rig.startFrontend()) << rig.failure();
    // The shortcuts come back by themselves; the remote desktop when set up again, as a new
    // session would ask the user anew.
    wait([&] { return shortcuts->available(); }, "the shortcuts to be bound on the new portal");
    EXPECT_EQ(remote->state(), PortalRemoteDesktop::State::failed);
    remote->start();
    wait([&] { return remote->available(); }, "the remote desktop to start on the new portal");
    sim.accessibility->setTrusted(true);
    holdAndRelease();
    deliver("снова здесь");
    // A new session: its first key is the harmless tap again.
    waitForKeys(joined({kFreshSessionTap, kFreshSessionTap, kMask, kChord}));
    // The desktop still held our session's name from the portal that went away, so the same
    // name was refused once and a fresh one taken.
    const auto created = rig.calls("GlobalShortcuts.CreateSession");
    ASSERT_EQ(created.size(), 3u);
    EXPECT_EQ(created[1]["options"]["session_handle_token"], PortalGlobalShortcuts::kSessionToken);
    EXPECT_NE(created[2]["options"]["session_handle_token"], PortalGlobalShortcuts::kSessionToken);
    EXPECT_EQ(rig.calls("RemoteDesktop.Start").size(), 2u);
}

// Launched before the desktop session has its portal running: we do not start it ourselves, and
// take both paths up as soon as it comes.
TEST_F(Frontend, PortalStartsLate)
{
    ASSERT_TRUE(rig.stopFrontend());
    shortcuts->open();
    remote->start();
    wait(
        [&] {
            return shortcuts->state() == PortalGlobalShortcuts::State::failed &&
                   remote->state() == PortalRemoteDesktop::State::failed;
        },
        "both paths to find no portal");
    EXPECT_FALSE(remote->post({platform::key::v, true, platform::modifier::control}));
    ASSERT_TRUE(rig.startFrontend()) << rig.failure();
    wait([&] { return shortcuts->available() && remote->available(); },
         "both paths to come up by themselves when the portal appears");
    launchOnPortals();
    holdAndRelease();
    deliver("позже");
    waitForKeys(joined({kFreshSessionTap, kMask, kChord}));
    EXPECT_EQ(rig.calls("GlobalShortcuts.CreateSession").size(), 1u);
}

// A desktop that binds the shortcut without a key (KDE Plasma until the user picks one) gives
// no hotkey: the status says so instead of "Готово", until the user gives it a key.
TEST_F(Frontend, ShortcutWithoutAKeyIsNoHotkey)
{
    shortcuts = std::make_shared<PortalGlobalShortcuts>(rig.bus(), QString());
    shortcuts->open();
    wait([&] { return shortcuts->available(); }, "the shortcuts to be bound");
    EXPECT_EQ(shortcuts->triggers()[PortalGlobalShortcuts::kDictate], "");
    EXPECT_FALSE(shortcuts->bringsKey());
    EXPECT_EQ(shortcuts->desktopKeyTitle(), "");
    auto changes = std::make_shared<int>(0);
    shortcuts->setKeymapChangeHandler([changes] { ++*changes; });

    ASSERT_TRUE(rig.setTrigger(QString::fromLatin1(PortalGlobalShortcuts::kDictate), QStringLiteral("F9")));
    wait([&] { return shortcuts->bringsKey(); }, "the key given in the desktop's settings to be noticed");
    EXPECT_EQ(shortcuts->triggers()[PortalGlobalShortcuts::kDictate], "F9");
    // What the status and the setup window name from now on, and they are told to read it again.
    EXPECT_EQ(shortcuts->desktopKeyTitle(), "F9");
    EXPECT_GE(*changes, 1);

    // A desktop that never says the key: a press shows there is one.
    ASSERT_TRUE(rig.setTrigger(QString::fromLatin1(PortalGlobalShortcuts::kDictate), QString()));
    wait([&] { return !shortcuts->bringsKey(); }, "the key taken away to be noticed");
    fire(PortalGlobalShortcuts::kDictate, true);
    fire(PortalGlobalShortcuts::kDictate, false);
    wait([&] { return shortcuts->bringsKey(); }, "the press to count as a key");
    EXPECT_EQ(shortcuts->desktopKeyTitle(), "клавишу из настроек рабочего стола");
}

// A newer frontend (remote desktop version 2) keeps the consent: we ask it to until revoked,
// keep the token it hands back in the settings, and send it with the next session, which
// restores the consent instead of asking; each token is good once, so the new one replaces it.
TEST_F(Frontend, RestoreTokenKeptAndSentBack)
{
    ASSERT_TRUE(rig.stopFrontend());
    ASSERT_TRUE(rig.startNewerFrontend()) << rig.failure();
    launchReady();
    // As the application wires it: a new token goes into the settings.
    auto keep = [this](PortalRemoteDesktop& paste) {
        QObject::connect(&paste, &PortalRemoteDesktop::restoreTokenChanged,
                         [this](const QString& token) { app->keepRemoteDesktopToken(token.toStdString()); });
    };
    keep(*remote);
    remote->start();
    wait([&] { return remote->available(); }, "the first remote-desktop session to start");
    EXPECT_EQ(remote->portalVersion(), 2u);
    EXPECT_EQ(app->config().remoteDesktopRestoreToken, "restore-token-1");
    EXPECT_EQ(AppConfig::load(*sim.paths).config.remoteDesktopRestoreToken, "restore-token-1");

    // The next run starts with what the settings hold.
    remote.reset();
    const std::string stored = AppConfig::load(*sim.paths).config.remoteDesktopRestoreToken;
    auto next = std::make_shared<PortalRemoteDesktop>(rig.bus(), UinputKeySynth::Layout{},
                                                      QString::fromStdString(stored));
    keep(*next);
    next->start();
    wait([&] { return next->available(); }, "the second remote-desktop session to start");
    EXPECT_EQ(app->config().remoteDesktopRestoreToken, "restore-token-2");
    EXPECT_EQ(AppConfig::load(*sim.paths).config.remoteDesktopRestoreToken, "restore-token-2");

    std::vector<nlohmann::json> selected, started;
    for (const auto& call : rig.newerFrontendReport().value("calls", nlohmann::json::array())) {
        if (call["call"] == "SelectDevices")
            selected.push_back(call["options"]);
        if (call["call"] == "Start")
            started.push_back(call);
    }
    ASSERT_EQ(selected.size(), 2u);
    EXPECT_EQ(selected[0]["persist_mode"], 2);
    EXPECT_FALSE(selected[0].contains("restore_token")) << selected[0].dump();
    EXPECT_EQ(selected[1]["persist_mode"], 2);
    EXPECT_EQ(selected[1]["restore_token"], "restore-token-1");
    ASSERT_EQ(started.size(), 2u);
    EXPECT_FALSE(started[0]["restored"].get<bool>());
    EXPECT_TRUE(started[1]["restored"].get<bool>());
}

} // namespace
} // namespace velmora::testing

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (!QFile::exists(QString::fromLatin1(velmora::testing::PortalRig::kFrontend))) {
        std::fprintf(stderr, "skipped: %s is not installed\n", velmora::testing::PortalRig::kFrontend);
        return 77;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
