// A desktop with no tray host (GNOME without an AppIndicator extension): the controller on the
// real tray, setup window and notification backends notices the missing host, opens the setup
// window, offers the menu there, and sends errors to the desktop's notification service.
#include "app/AppDelegate.h"
#include "onboarding/SetupModel.h"
#include "onboarding/SetupWindowController.h"
#include "platform/linux/desktop/LinuxWording.h"
#include "platform/linux/qt/QmlSetupWindow.h"
#include "platform/linux/qt/QmlSetupWindowHost.h"
#include "platform/linux/qt/SetupModelAdapter.h"
#include "platform/linux/qt/TrayStatusBar.h"
#include "platform/linux/xdg/DesktopNotifier.h"
#include "platform/sim/SimPlatform.h"
#include "support/DesktopTestKit.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QProcess>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>

#include <cmath>

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::desktoptest;
using namespace velmora::linux_backend;

namespace {

class NoTrayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        platform = sim.platform();
        platform.mainQueue = makeMainQueue();
        platform.statusBar = std::make_shared<TrayStatusBar>();
        platform.wording = LinuxWording::make(true);
        platform.setupWindowHost =
            std::make_shared<QmlSetupWindowHost>(SetupWindowTexts::from(platform.wording));
        platform.notifier = std::make_shared<DesktopNotifier>();
        sim.accessibility->setTrusted(true);
        sim.microphone->setStatus(platform::MicrophoneAccess::granted);
    }
    void TearDown() override
    {
        if (server.state() != QProcess::NotRunning) {
            server.kill();
            server.waitForFinished(5000);
        }
    }

    void launch(const std::string& key, const std::string& mode = "stream")
    {
        AppConfig config;
        config.apiKey = key;
        config.mode = mode;
        ASSERT_FALSE(config.save(*sim.paths).has_value());
        app = std::make_shared<AppDelegate>(platform);
        app->applicationDidFinishLaunching();
    }

    /// The window, once the missing tray has been noticed and the window is on screen.
    QmlSetupWindow* shownWindow()
    {
        const bool shown = waitUntil(
            [&] { return app->setup()->window && app->setup()->window->isVisible(); }, 3000 + 10000);
        EXPECT_TRUE(shown) << "waited for the setup window to open on a desktop without a tray";
        auto* window = dynamic_cast<QmlSetupWindow*>(app->setup()->window.get());
        if (window) {
            EXPECT_TRUE(waitUntil([&] { return window->view() && window->view()->isExposed(); }))
                << "waited for the setup window to be drawn";
        }
        return shown ? window : nullptr;
    }

    QQuickItem* item(QmlSetupWindow* window, const char* name)
    {
        auto* found = window->view()->rootObject()->findChild<QQuickItem*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    /// Starts the stand-in notification service on this session's bus.
    void startNotificationServer()
    {
        server.start(VELMORA_NOTIFICATION_SERVER, {});
        ASSERT_TRUE(server.waitForStarted(5000));
        ASSERT_TRUE(waitUntil([&] { return server.canReadLine(); }, 10000))
            << "waited for the notification service to take its bus name";
        ASSERT_EQ(server.readLine().trimmed(), "ready");
    }

    sim::SimPlatform sim;
    platform::Platform platform;
    std::shared_ptr<AppDelegate> app;
    QProcess server;
};

TEST_F(NoTrayTest, TheWindowOpensWithTheMenuAndQuitQuits)
{
    launch("kv_abcdefghijklmnopqrstuvwxyz");
    QmlSetupWindow* window = shownWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(app->trayAvailable());
    EXPECT_EQ(item(window, "footerSentence")->property("text").toString().toStdString(),
              platform.wording.setupFooterDoneNoTray);

    QQuickItem* button = item(window, "menuButton");
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isVisible());
    QMetaObject::invokeMethod(button, "clicked");
    QMenu* menu = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        menu = window->adapter()->openedMenu();
        return menu && menu->isVisible();
    })) << "waited for the window's menu to open";
    waitUntil([] { return false; }, 300);
    EXPECT_TRUE(
        QGuiApplication::primaryScreen()->grabWindow(0).save(artifactDirectory() + "/no-tray-menu.png"));

    // The tray's menu, item for item.
    const platform::Menu model = app->buildMenu();
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), qsizetype(model.size()));
    EXPECT_EQ(actions.first()->text().toStdString(), model.front().title);
    QAction* quit = actions.last();
    ASSERT_EQ(quit->text(), "Выйти");
    quit->trigger();
    EXPECT_EQ(sim.application->terminations, 1);
}

// No key: the window opens at the key step with the keyboard in the key field; a press of the
// hotkey later brings it back there and starts no other program.
TEST_F(NoTrayTest, WithoutAKeyTheHotkeyLeadsToTheKeyField)
{
    launch("");
    QmlSetupWindow* window = shownWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(waitUntil([&] { return item(window, "keyField")->hasActiveFocus(); }))
        << "waited for the key field to take the focus";

    window->close();
    ASSERT_TRUE(waitUntil([&] { return window->view() == nullptr; }));
    app->hotkeyDown();
    app->hotkeyUp();
    ASSERT_TRUE(
        waitUntil([&] { return window->isVisible() && window->view() && window->view()->isExposed(); }));
    EXPECT_TRUE(waitUntil([&] { return item(window, "keyField")->hasActiveFocus(); }))
        << "waited for the key field to take the focus again";
    EXPECT_EQ(app->lastError(), AppDelegate::kNoKeyError);
    EXPECT_TRUE(sim.workspace->openedFiles.empty()) << "no other program is started";
}

// Nobody sees the menu's error line without a tray: each new error goes to the desktop's
// notification service, once.
TEST_F(NoTrayTest, ErrorsAreSentToTheNotificationServiceOnce)
{
    startNotificationServer();
    launch("kv_abcdefghijklmnopqrstuvwxyz");
    ASSERT_NE(shownWindow(), nullptr);

    app->showError("Сервер <недоступен> & молчит");
    app->rebuildMenu();
    ASSERT_TRUE(waitUntil([&] { return server.canReadLine(); }))
        << "waited for the notification to reach the service";
    EXPECT_EQ(QString::fromUtf8(server.readLine()).trimmed(),
              "Velmora\tОшибка: Сервер &lt;недоступен&gt; &amp; молчит");
    // Notifications reach the service in the order they were sent: a repeat of the first would
    // arrive before the next error's.
    app->showError("Второй сбой");
    ASSERT_TRUE(waitUntil([&] { return server.canReadLine(); }))
        << "waited for the second notification to reach the service";
    EXPECT_EQ(QString::fromUtf8(server.readLine()).trimmed(), "Velmora\tОшибка: Второй сбой")
        << "the same error was announced twice";
}

// A key the service refuses during a dictation opens the key step again, in the window and in
// the status.
TEST_F(NoTrayTest, ARefusedKeyReopensTheKeyStep)
{
    launch("kv_abcdefghijklmnopqrstuvwxyz", "batch");
    QmlSetupWindow* window = shownWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(item(window, "keyField")->isVisible());

    // A held dictation of a second of speech, uploaded once the key is let go.
    app->hotkeyDown();
    ASSERT_TRUE(app->capturing());
    const auto format = sim::SimPlatform::microphoneFormat();
    std::vector<double> tone(std::size_t(format.sampleRate));
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.3 * std::sin(2 * M_PI * 220 * double(i) / format.sampleRate);
    ASSERT_TRUE(sim.audioInput->feed(sim::SimAudioInput::Buffer::encode(format, {tone})));
    sim.clock->advance(1.0);
    app->hotkeyUp();
    ASSERT_TRUE(waitUntil([&] { return sim.httpClient->requests().size() == 1; }))
        << "waited for the dictation's upload";
    ASSERT_TRUE(sim.httpClient->respond(sim::SimHttpClient::status(401, "{}")));
    ASSERT_TRUE(waitUntil([&] { return app->keyRejected(); })) << "waited for the refusal to arrive";
    EXPECT_TRUE(waitUntil([&] { return item(window, "keyField")->isVisible(); }))
        << "waited for the key step to open";
    EXPECT_TRUE(waitUntil([&] { return item(window, "keyField")->hasActiveFocus(); }));
    EXPECT_EQ(app->buildMenu().front().title, "Ключ не принят сервером: вставьте новый в окне настройки");
    waitUntil([] { return false; }, 600); // the card's 0.25 s opening, for the picture
    EXPECT_TRUE(window->view()->grabWindow().save(artifactDirectory() + "/no-tray-refused-key.png"));
}

} // namespace
