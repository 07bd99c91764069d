// Our own windows on a real X server: the HUD never takes the focus, the tray icon docks in a
// real tray host with the menu of the model.
#include "app/AppDelegate.h"
#include "onboarding/SetupModel.h"
#include "platform/linux/desktop/LinuxWording.h"
#include "platform/linux/qt/HudWidget.h"
#include "platform/linux/qt/QmlSetupWindow.h"
#include "platform/linux/qt/QtHudPanel.h"
#include "platform/linux/qt/TrayStatusBar.h"
#include "platform/linux/qt/TrayStatusItem.h"
#include "platform/sim/SimPlatform.h"
#include "support/DesktopTestKit.h"
#include "support/GtkField.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QQuickView>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWidgetAction>
#include <QWindow>

#include <gtest/gtest.h>

// After gtest: Xlib's macros (None, Bool) would break its headers.
#include <X11/Xlib.h>

using namespace velmora;
using namespace velmora::desktoptest;
using namespace velmora::linux_backend;

namespace {

class WindowsTest : public ::testing::Test {
protected:
    void SetUp() override { ensureApplication(); }
};

TEST_F(WindowsTest, HudShowsWithoutTakingTheFocus)
{
    GtkField field;
    ASSERT_TRUE(field.waitReady());
    const unsigned long focusBefore = focusedXWindow();
    ASSERT_NE(focusBefore, 0u);

    QtHudPanel hud;
    hud.build(560, 60);
    hud.setText("Слушаю…");
    hud.setDotColor(platform::HudColor::white);
    const auto screen = hud.mainScreenVisibleFrame();
    ASSERT_TRUE(screen.has_value());
    hud.setFrameOrigin(screen->x + screen->width / 2 - 280, screen->y + 80);
    hud.orderFrontRegardless();
    ASSERT_TRUE(
        waitUntil([&] { return hud.widget()->isVisible() && hud.widget()->windowHandle()->isExposed(); }));

    EXPECT_EQ(focusedXWindow(), focusBefore);
    EXPECT_FALSE(QApplication::activeWindow());
    EXPECT_TRUE(field.focus());
    // The frame comes back in the core's bottom-left coordinates, 80 above the screen's bottom.
    const auto frame = hud.frame();
    EXPECT_DOUBLE_EQ(frame.y, screen->y + 80);
    EXPECT_DOUBLE_EQ(frame.width, 560);
    EXPECT_DOUBLE_EQ(frame.height, 60);

    // Typing still goes to the field while the plaque is up.
    FakeKeyboard keyboard;
    keyboard.press(38);
    keyboard.release(38);
    EXPECT_TRUE(waitUntil([&] { return field.text() == QString("a"); }));
    hud.orderOut();
    EXPECT_FALSE(hud.widget()->isVisible());
}

// Position of a window among the root's children, bottom first: the stacking order.
int stackingIndex(unsigned long window)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return -1;
    // Our windows may be reparented by a window manager: climb to the root's child.
    Window top = window;
    for (;;) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, top, &root, &parent, &children, &count))
            break;
        if (children)
            XFree(children);
        if (parent == root || parent == 0)
            break;
        top = parent;
    }
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    int index = -1;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i)
            if (children[i] == top)
                index = int(i);
        XFree(children);
    }
    XCloseDisplay(display);
    return index;
}

// "Ключ сохранён" goes up, then the setup window comes forward: the plaque stays on top.
TEST_F(WindowsTest, HudStaysAboveTheSetupWindowThatComesUpAfterIt)
{
    QtHudPanel hud;
    hud.build(560, 60);
    hud.setText("Ключ сохранён");
    hud.setFrameOrigin(360, 300);
    hud.orderFrontRegardless();
    ASSERT_TRUE(
        waitUntil([&] { return hud.widget()->windowHandle() && hud.widget()->windowHandle()->isExposed(); }));

    auto model = std::make_shared<SetupModel>("правый Alt");
    QmlSetupWindow setup(model);
    setup.center();
    setup.makeKeyAndOrderFront();
    ASSERT_TRUE(waitUntil([&] { return setup.view()->isExposed(); }));
    const unsigned long hudWindow = hud.widget()->winId();
    const unsigned long setupWindow = setup.view()->winId();
    EXPECT_TRUE(waitUntil([&] { return stackingIndex(hudWindow) > stackingIndex(setupWindow); }, 2000))
        << "the plaque is hidden behind the setup window";

    // Raised again later (a click on it, a second showing): the plaque still climbs back.
    setup.view()->raise();
    EXPECT_TRUE(waitUntil([&] { return stackingIndex(hudWindow) > stackingIndex(setupWindow); }, 2000));
    const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
    EXPECT_TRUE(screen.save(artifactDirectory() + "/hud-above-setup.png"));
}

TEST_F(WindowsTest, HudLabelKeepsTwoLinesAndCutsTheRest)
{
    HudWidget widget;
    widget.setFixedSize(560, 60);
    widget.setText("короткий");
    EXPECT_EQ(widget.visibleLines(), QStringList{"короткий"});
    widget.setText(QString("слово ").repeated(60).trimmed());
    const QStringList lines = widget.visibleLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].endsWith(QChar(0x2026)));
}

TEST_F(WindowsTest, TrayIconDocksWithTheMenuOfTheModel)
{
    ASSERT_TRUE(waitUntil([] { return TrayStatusBar::isTrayAvailable(); }));
    auto item = std::static_pointer_cast<TrayStatusItem>(TrayStatusBar().makeStatusItem());
    // Every look has an image of its own (the type names no other).
    for (auto icon : {platform::StatusIcon::idle, platform::StatusIcon::working, platform::StatusIcon::failed,
                      platform::StatusIcon::recording})
        ASSERT_TRUE(item->setIcon(icon, "Velmora")) << platform::statusIconName(icon);

    std::vector<std::string> clicked;
    auto act = [&](const platform::MenuItem& it) { clicked.push_back(*it.representedObject); };
    platform::Menu model;
    platform::MenuItem status;
    status.title = "Нет API-ключа";
    status.enabled = false;
    model.push_back(status);
    model.push_back(platform::MenuItem::separatorItem());
    platform::MenuItem hotkeys;
    hotkeys.title = "Горячая клавиша";
    hotkeys.submenu = std::vector<platform::MenuItem>{};
    for (const char* raw : {"rightOption", "rightControl"}) {
        platform::MenuItem kind;
        kind.title = raw;
        kind.representedObject = raw;
        kind.checked = std::string(raw) == "rightControl";
        kind.action = act;
        hotkeys.submenu->push_back(kind);
    }
    model.push_back(hotkeys);
    platform::MenuItem quit;
    quit.title = "Выйти";
    quit.keyEquivalent = "q";
    quit.representedObject = "quit";
    quit.action = act;
    model.push_back(quit);
    item->setMenu(model);

    // Docked: the tray host gave the icon a place on screen.
    EXPECT_TRUE(
        waitUntil([&] { return item->trayIcon()->isVisible() && !item->trayIcon()->geometry().isEmpty(); }));

    const QList<QAction*> actions = item->menu()->actions();
    ASSERT_EQ(actions.size(), 4);
    EXPECT_EQ(actions[0]->text(), "Нет API-ключа");
    EXPECT_FALSE(actions[0]->isEnabled());
    EXPECT_TRUE(actions[1]->isSeparator());
    ASSERT_NE(actions[2]->menu(), nullptr);
    const QList<QAction*> kinds = actions[2]->menu()->actions();
    ASSERT_EQ(kinds.size(), 2);
    EXPECT_FALSE(kinds[0]->isChecked());
    EXPECT_TRUE(kinds[1]->isChecked());
    // A tray menu has no window to take key equivalents from: none is promised beside an item.
    EXPECT_TRUE(actions[3]->shortcut().isEmpty());

    kinds[1]->trigger();
    actions[3]->trigger();
    EXPECT_EQ(clicked, (std::vector<std::string>{"rightControl", "quit"}));

    // A rebuilt menu replaces the old one.
    item->setMenu({status});
    EXPECT_EQ(item->menu()->actions().size(), 1);
}

// The controller's own status menu, rendered into the docked tray icon, with the Linux wording.
TEST_F(WindowsTest, ControllerMenuAppearsInTheTray)
{
    ASSERT_TRUE(waitUntil([] { return TrayStatusBar::isTrayAvailable(); }));
    sim::SimPlatform sim;
    platform::Platform platform = sim.platform();
    platform.statusBar = std::make_shared<TrayStatusBar>();
    platform.wording = LinuxWording::make(false);
    auto delegate = std::make_shared<AppDelegate>(platform);
    delegate->applicationDidFinishLaunching();

    auto item = std::dynamic_pointer_cast<TrayStatusItem>(delegate->statusItem());
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(
        waitUntil([&] { return item->trayIcon()->isVisible() && !item->trayIcon()->geometry().isEmpty(); }));

    std::function<void(const QMenu*, const platform::Menu&)> same = [&](const QMenu* menu,
                                                                        const platform::Menu& model) {
        const QList<QAction*> actions = menu->actions();
        ASSERT_EQ(actions.size(), qsizetype(model.size()));
        for (std::size_t i = 0; i < model.size(); ++i) {
            SCOPED_TRACE(model[i].title);
            const QAction* action = actions[static_cast<qsizetype>(i)];
            EXPECT_EQ(action->isSeparator(), model[i].separator);
            if (model[i].separator)
                continue;
            // What the menu shows: the title as it is, no "&" taken for a mnemonic.
            EXPECT_EQ(action->iconText().toStdString(), model[i].title);
            EXPECT_EQ(QKeySequence::mnemonic(action->text()), QKeySequence());
            EXPECT_EQ(action->isEnabled(), model[i].enabled);
            EXPECT_EQ(action->isChecked(), model[i].checked);
            if (model[i].submenu) {
                ASSERT_NE(action->menu(), nullptr);
                same(action->menu(), *model[i].submenu);
            }
        }
    };
    const platform::Menu model = delegate->buildMenu();
    same(item->menu(), model);
    EXPECT_EQ(item->menu()->actions().first()->text(), "Нет API-ключа");
    const QString hotkeys = item->menu()->actions().at(2)->text();
    ASSERT_NE(item->menu()->actions().at(2)->menu(), nullptr);
    EXPECT_EQ(item->menu()->actions().at(2)->menu()->actions().first()->text(), "Правый Alt")
        << hotkeys.toStdString();
    // The keyboard of the test server reports no Fn: its item is there but cannot be chosen.
    EXPECT_FALSE(item->menu()->actions().at(2)->menu()->actions().at(1)->isEnabled());
    EXPECT_TRUE(item->trayIcon()->toolTip().startsWith("Velmora: Нет API-ключа"))
        << item->trayIcon()->toolTip().toStdString();

    // Recent phrases are plain text: "&" is shown as it is, never taken for a mnemonic.
    for (const char* phrase : {"&&&", "Tom && Jerry &", "R&D"})
        delegate->deliver(phrase); // onto the simulated clipboard, and among the recent phrases
    ASSERT_EQ(delegate->history().size(), 3u);
    same(item->menu(), delegate->buildMenu());

    // Status and error lines read as text, in the colour of enabled items, not greyed out.
    delegate->showError("Сервер R&D недоступен");
    QMenu* menu = item->menu();
    const QList<QAction*> actions = menu->actions();
    ASSERT_GE(actions.size(), 2);
    for (int i : {0, 1}) {
        auto* line = qobject_cast<QWidgetAction*>(actions[i]);
        ASSERT_NE(line, nullptr) << actions[i]->text().toStdString();
        auto* label = qobject_cast<QLabel*>(line->defaultWidget());
        ASSERT_NE(label, nullptr);
        const QPalette palette = label->palette();
        EXPECT_EQ(palette.color(QPalette::Disabled, QPalette::WindowText),
                  menu->palette().color(QPalette::Active, QPalette::WindowText));
    }
    EXPECT_EQ(actions[1]->iconText(), "Ошибка: Сервер R&D недоступен");
    EXPECT_EQ(qobject_cast<QLabel*>(qobject_cast<QWidgetAction*>(actions[1])->defaultWidget())->text(),
              "Ошибка: Сервер R&D недоступен");
    EXPECT_TRUE(item->trayIcon()->toolTip().contains("Ошибка: Сервер R&D недоступен"));

    // The menu as a user sees it, opened beside the tray on the screen.
    const QRect screenArea = QGuiApplication::primaryScreen()->geometry();
    // Where a click on the icon in the bottom-right tray opens it.
    menu->popup(screenArea.bottomRight() - QPoint(10, 24));
    ASSERT_TRUE(waitUntil([&] { return menu->isVisible() && menu->windowHandle()->isExposed(); }));
    // Qt moves a menu that would run off the screen back onto it as it opens.
    EXPECT_TRUE(waitUntil([&] { return screenArea.contains(menu->geometry()); }))
        << "the menu runs off the screen: " << menu->geometry().x() << "," << menu->geometry().y();
    EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(artifactDirectory() + "/tray-menu.png"));
    menu->hide();
}

} // namespace
