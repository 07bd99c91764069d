// The portal paths on a real KDE Plasma compositor: KWin headless (`--virtual`), KDE's own
// portal backend behind the real frontend, native Wayland text fields. Our shortcut session is
// created and bound by KDE, and keys sent through KDE's remote desktop land in a field with no
// consent dialog (KDE asks none of a program outside a sandbox). A dictation is held on the
// shortcut with a real key pressed into KWin, which KDE turns into the portal's activation and
// deactivation.

#include "KdeDesktop.h"
#include "PortalRig.h"

#include "platform/linux/portal/PortalGlobalShortcuts.h"
#include "platform/linux/portal/PortalRemoteDesktop.h"
#include "platform/linux/wayland/DataControlPasteboard.h"
#include "platform/linux/wayland/WaylandConnection.h"
#include "scenario/ControllerHarness.h"

#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

#include <cstdio>

using velmora::State;
using velmora::linux_backend::DataControlPasteboard;
using velmora::linux_backend::PortalGlobalShortcuts;
using velmora::linux_backend::PortalRemoteDesktop;
using velmora::linux_backend::UinputKeySynth;
using velmora::linux_backend::WaylandConnection;

namespace velmora::testing {
namespace {

bool bothOpened(const PortalGlobalShortcuts& shortcuts, const PortalRemoteDesktop& remote)
{
    return shortcuts.state() != PortalGlobalShortcuts::State::opening &&
           shortcuts.state() != PortalGlobalShortcuts::State::idle &&
           remote.state() != PortalRemoteDesktop::State::starting &&
           remote.state() != PortalRemoteDesktop::State::idle;
}

TEST(Kde, ShortcutBoundAndKeysLandWithoutConsent)
{
    KdeDesktop desktop;
    ASSERT_TRUE(desktop.start()) << desktop.failure();
    PortalGlobalShortcuts shortcuts(desktop.bus(), QString());
    PortalRemoteDesktop remote(desktop.bus(), UinputKeySynth::Layout{});
    shortcuts.open();
    remote.start();
    ASSERT_TRUE(desktop.waitFor([&] { return bothOpened(shortcuts, remote); },
                                "KDE to bind the shortcuts and start the remote desktop"))
        << desktop.failure();
    EXPECT_TRUE(shortcuts.available()) << shortcuts.error();
    ASSERT_TRUE(remote.available()) << remote.error();
    ASSERT_TRUE(desktop.startField(KdeDesktop::Field::gtk)) << desktop.failure();
    // The Latin V key, pressed and let go through KDE's remote desktop, types into the field.
    ASSERT_TRUE(remote.post({9, true, 0}));
    ASSERT_TRUE(remote.post({9, false, 0}));
    EXPECT_TRUE(desktop.waitFor([&] { return desktop.fieldText() == QStringLiteral("v"); },
                                "the key to land in the GTK field"))
        << desktop.failure();
}

// The controller on the simulated platform, but with the real portal paths and the real
// Wayland clipboard of KWin under it: the hotkey is KDE's shortcut, pressed as a key into KWin.
class KdeHold : public ControllerHarness {
protected:
    KdeDesktop desktop;
    std::shared_ptr<PortalGlobalShortcuts> shortcuts;
    std::shared_ptr<PortalRemoteDesktop> remote;
    std::shared_ptr<WaylandConnection> wayland;
    std::shared_ptr<DataControlPasteboard> clipboard;

    void TearDown() override
    {
        // The controller and the portal paths go before the desktop they talk to.
        app.reset();
        clipboard.reset();
        wayland.reset();
        shortcuts.reset();
        remote.reset();
    }

    std::string clipboardText()
    {
        const auto items = clipboard->snapshot().items;
        if (items.empty())
            return {};
        for (const char* type : {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain"})
            if (const auto found = items[0].find(type); found != items[0].end())
                return found->second;
        return {};
    }

    void wait(const std::function<bool()>& done, const std::string& what)
    {
        ASSERT_TRUE(desktop.waitFor(done, what)) << desktop.failure();
    }

    /// KDE with F9 given to our dictation shortcut in an earlier run, both portal paths open,
    /// the field focused and the controller launched on them.
    void launchOnKde(KdeDesktop::Field field)
    {
        ASSERT_TRUE(desktop.bindDictation(QStringLiteral("F9")));
        ASSERT_TRUE(desktop.start()) << desktop.failure();
        // Our own connection to KWin, for its clipboard: where the field fetches the text.
        const QByteArray display =
            (desktop.runtimeDir() + QStringLiteral("/") + QString::fromLatin1(KdeDesktop::kSocket)).toUtf8();
        qputenv("WAYLAND_DISPLAY", display);
        wayland = WaylandConnection::connect();
        ASSERT_TRUE(wayland) << "no connection to KWin at " << display.constData();
        clipboard = DataControlPasteboard::create(wayland);
        ASSERT_TRUE(clipboard) << "KWin offers no data-control clipboard";

        shortcuts = std::make_shared<PortalGlobalShortcuts>(desktop.bus(), QString());
        remote = std::make_shared<PortalRemoteDesktop>(desktop.bus(), UinputKeySynth::Layout{});
        shortcuts->open();
        remote->start();
        wait([&] { return bothOpened(*shortcuts, *remote); },
             "KDE to bind the shortcuts and start the remote desktop");
        ASSERT_TRUE(shortcuts->available()) << shortcuts->error();
        ASSERT_TRUE(remote->available()) << remote->error();
        // The key given in the earlier run is still the shortcut's.
        EXPECT_EQ(shortcuts->triggers()[PortalGlobalShortcuts::kDictate], "F9");
        ASSERT_TRUE(desktop.startField(field)) << desktop.failure();
        ASSERT_TRUE(desktop.startKeys()) << desktop.failure();

        grantEverything();
        auto config = readyConfig();
        config.mode = "batch";
        ASSERT_FALSE(config.save(*sim.paths).has_value());
        auto platform = sim.platform();
        platform.keyMonitor = shortcuts;
        platform.keySynth = remote;
        platform.pasteboard = clipboard;
        app = std::make_shared<AppDelegate>(platform);
        app->applicationDidFinishLaunching();
    }

    /// Holds F9 in KWin while 0.8 s of speech is heard, lets it go, and answers the recognition
    /// with `text`; then waits for the text in the field.
    void dictateHoldingF9(const std::string& text)
    {
        const std::string former = "что было в буфере";
        clipboard->setString(former);
        // The status names the key KDE gives the shortcut, not the menu's.
        EXPECT_EQ(menuText().find("(off) Готово: зажмите F9\n"), 0u) << menuText();
        ASSERT_TRUE(desktop.key(KEY_F9, true)) << desktop.failure();
        wait([&] { return app->state().kind == State::Kind::holding; }, "KDE's activation to start the hold");
        EXPECT_NE(menuText().find("Идёт запись: отпустите F9, чтобы закончить\n"), std::string::npos)
            << menuText();
        // KDE repeats the activation while the key is down: the hold goes on through them.
        speak(0.8);
        advance(0.8);
        QCoreApplication::processEvents();
        ASSERT_EQ(app->state().kind, State::Kind::holding);
        ASSERT_TRUE(desktop.key(KEY_F9, false)) << desktop.failure();
        wait([&] { return app->state().kind != State::Kind::holding; }, "KDE's deactivation to end the hold");
        advance(0.2);
        ASSERT_EQ(app->state().kind, State::Kind::processing);
        answerBatch(recognised(text));
        // The clipboard is put back only once the field has fetched the text (or after the
        // longest wait): the virtual clock moves on in small steps while the real keys travel.
        wait(
            [&] {
                advance(0.01);
                return desktop.fieldText().contains(QString::fromStdString(text));
            },
            "the dictated text to land in the field");
        wait(
            [&] {
                advance(0.05);
                return clipboardText() == former;
            },
            "the former clipboard to come back");
        EXPECT_EQ(app->state().kind, State::Kind::idle);
        EXPECT_EQ(app->lastError(), "");
        ASSERT_FALSE(app->history().empty());
        EXPECT_EQ(desktop.fieldText().toStdString(), app->history().front());
    }
};

TEST_F(KdeHold, LandsInGtkField)
{
    launchOnKde(KdeDesktop::Field::gtk);
    if (HasFatalFailure())
        return;
    dictateHoldingF9("привет мир");
}

TEST_F(KdeHold, LandsInQtField)
{
    launchOnKde(KdeDesktop::Field::qt);
    if (HasFatalFailure())
        return;
    dictateHoldingF9("привет мир");
}

} // namespace
} // namespace velmora::testing

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    for (const char* needed : {velmora::testing::KdeDesktop::kKwin, velmora::testing::KdeDesktop::kPortalKde,
                               velmora::testing::PortalRig::kFrontend})
        if (!QFile::exists(QString::fromLatin1(needed))) {
            std::fprintf(stderr, "skipped: %s is not installed\n", needed);
            return 77;
        }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
