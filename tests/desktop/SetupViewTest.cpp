// The setup view rendered on a real X server in its main states, grabbed to PNG (kept under the
// build directory for people to look at) and checked at the pixels that show a broken layout.
#include "onboarding/SetupModel.h"
#include "platform/linux/desktop/LinuxWording.h"
#include "platform/linux/qt/QmlSetupWindow.h"
#include "platform/linux/qt/SetupModelAdapter.h"
#include "support/DesktopTestKit.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPalette>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

using namespace velmora;
using namespace velmora::desktoptest;
using namespace velmora::linux_backend;

namespace {

/// Reports each key press that reaches the object it filters, and lets it through.
class KeySpy : public QObject {
public:
    explicit KeySpy(std::function<void(int)> onKey) : onKey_(std::move(onKey)) {}
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress)
            onKey_(static_cast<QKeyEvent*>(event)->key());
        return false;
    }

private:
    std::function<void(int)> onKey_;
};

QColor over(const QColor& top, double alpha, const QColor& below)
{
    auto mix = [&](int a, int b) { return int(std::lround(a * alpha + b * (1 - alpha))); };
    return QColor(mix(top.red(), below.red()), mix(top.green(), below.green()),
                  mix(top.blue(), below.blue()));
}

::testing::AssertionResult near(const QColor& actual, const QColor& expected, int tolerance = 14)
{
    const int d =
        std::max({std::abs(actual.red() - expected.red()), std::abs(actual.green() - expected.green()),
                  std::abs(actual.blue() - expected.blue())});
    if (d <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "pixel " << actual.name().toStdString() << " is not near " << expected.name().toStdString();
}

class SetupViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        model = std::make_shared<SetupModel>("правый Alt");
        model->onSaveKey = [this](const std::string& key) { saved.push_back(key); };
        model->onFinish = [this] { ++finished; };
        const auto wording = LinuxWording::make(false);
        window = std::make_unique<QmlSetupWindow>(model, SetupWindowTexts::from(wording));
        ASSERT_EQ(window->loadErrors(), QString());
        window->center();
        window->makeKeyAndOrderFront();
        ASSERT_TRUE(waitUntil([&] { return window->view()->isExposed(); }));

        const QPalette palette = QGuiApplication::palette();
        background = palette.color(QPalette::Active, QPalette::Window);
        primary = palette.color(QPalette::Active, QPalette::WindowText);
        // Cards lie on the window background in the secondary colour (the label colour at half
        // strength) at 7 %.
        card = over(primary, 0.5 * 0.07, background);
    }

    /// Applies the model's state and waits until the view has settled: every animated property
    /// at the value its animation runs to, then the same picture over a few turns of the loop.
    QImage settle()
    {
        // The barrier below reads the view's behaviours: a view where it found none would make
        // it wait for nothing.
        if (behaviours().empty())
            ADD_FAILURE() << "the view has no behaviours to wait for (animations renamed?)";
        window->adapter()->publish();
        // Grabs alone cannot tell a finished animation from one whose frames are late on a busy
        // machine; the animations themselves can. A layout may start one only as a grab lays
        // the scene out, so both are asked on every turn.
        QImage last;
        int unchanged = 0;
        waitUntil(
            [&] {
                QImage now = window->view()->grabWindow();
                const bool still = animationsDone() && !now.isNull() && now == last;
                unchanged = still ? unchanged + 1 : 0;
                last = now;
                return unchanged >= 3;
            },
            10000);
        if (unchanged < 3)
            ADD_FAILURE() << "gave up after 10 s waiting for the step cards' animations to end and the "
                             "picture to stay the same; still running: "
                          << animationsRunning();
        return last;
    }

    /// The view's behaviours: the properties it animates.
    std::vector<QObject*> behaviours() const
    {
        std::vector<QObject*> found;
        for (QObject* object : window->view()->rootObject()->findChildren<QObject*>())
            if (std::strcmp(object->metaObject()->className(), "QQuickBehavior") == 0)
                found.push_back(object);
        return found;
    }

    /// The behaviours still on their way, as "property: now -> target".
    std::string animationsRunning() const
    {
        std::string running;
        for (QObject* object : behaviours()) {
            if (!object->property("enabled").toBool())
                continue;
            const QVariant target = object->property("targetValue");
            const auto property = qvariant_cast<QQmlProperty>(object->property("targetProperty"));
            if (!target.isValid() || !property.isValid())
                continue;
            const QVariant now = property.read();
            if (!reached(now, target))
                running += property.name().toStdString() + ": " + now.toString().toStdString() + " -> " +
                           target.toString().toStdString() + "; ";
        }
        return running;
    }
    bool animationsDone() const { return animationsRunning().empty(); }

    /// An animation ends on its target as closely as its type interpolates: colours to 8 bits a
    /// channel, numbers to rounding.
    static bool reached(const QVariant& now, const QVariant& target)
    {
        if (target.metaType() == QMetaType::fromType<QColor>()) {
            const QColor a = now.value<QColor>(), b = target.value<QColor>();
            return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                             std::abs(a.blue() - b.blue()), std::abs(a.alpha() - b.alpha())}) <= 1;
        }
        bool numberNow = false, numberTarget = false;
        const double a = now.toDouble(&numberNow), b = target.toDouble(&numberTarget);
        if (numberNow && numberTarget)
            return std::abs(a - b) <= 1e-6 * std::max(1.0, std::abs(b));
        return now == target;
    }

    QQuickItem* item(const char* name)
    {
        auto* found = window->view()->rootObject()->findChild<QQuickItem*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    /// The rendered pixel at a point of an item (in the item's own coordinates).
    QColor pixel(const QImage& image, const char* name, QPointF at)
    {
        QQuickItem* found = item(name);
        if (!found)
            return {};
        const QPoint p = found->mapToScene(at).toPoint();
        return image.pixelColor(p);
    }

    void keep(const QImage& image, const QString& state)
    {
        EXPECT_TRUE(image.save(artifactDirectory() + "/setup-" + state + ".png"));
    }

    std::shared_ptr<SetupModel> model;
    std::unique_ptr<QmlSetupWindow> window;
    std::vector<std::string> saved;
    int finished = 0;
    QColor background, primary, card;
};

TEST_F(SetupViewTest, FreshModelShowsGreyNumberedStepsAndDisabledControls)
{
    const QImage image = settle();
    keep(image, "fresh");
    ASSERT_EQ(image.size(), QSize(QmlSetupWindow::kWidth, QmlSetupWindow::kHeight));

    const QColor grey = over(primary, 0.5 * 0.35, card);
    for (const char* badge : {"badge1", "badge2", "badge3"})
        EXPECT_TRUE(near(pixel(image, badge, {4, 13}), grey)) << badge;
    // Header: the fixed near-black band behind the icon.
    EXPECT_TRUE(near(image.pixelColor(10, 10), QColor::fromRgbF(0.07, 0.07, 0.07)));

    // The save button is disabled with an empty draft: a faded fill, not the solid label colour.
    QQuickItem* save = item("saveButton");
    ASSERT_NE(save, nullptr);
    EXPECT_FALSE(save->isEnabled());
    EXPECT_TRUE(near(pixel(image, "saveButton", {save->width() / 2, 3}), over(primary, 0.4, card)));
    // The try box is disabled at half opacity; the footer button is the unfilled "Позже".
    EXPECT_FALSE(item("tryBox")->isEnabled());
    EXPECT_DOUBLE_EQ(item("tryBox")->opacity(), 0.5);
    EXPECT_EQ(item("footerButton")->property("text").toString(), "Позже");
    EXPECT_FALSE(item("footerButton")->property("filled").toBool());
    EXPECT_EQ(item("tryInstruction")->property("text").toString(), "Станет доступно после шагов выше");
    EXPECT_EQ(item("micButton")->property("text").toString(), "Разрешить");
    EXPECT_FALSE(item("keyMessage")->isVisible());

    // All four steps are in view at once, the fourth one included.
    EXPECT_TRUE(near(pixel(image, "badge4", {4, 13}), grey));
    EXPECT_EQ(item("footerSentence")->property("text").toString(),
              "Окно можно закрыть: Velmora останется значком в области уведомлений.");
}

TEST_F(SetupViewTest, AllDoneShowsCheckedStepsAndTheTryBox)
{
    model->setHasKey(true);
    model->setMic(platform::MicrophoneAccess::granted);
    model->setAx(true);
    const QImage image = settle();
    keep(image, "all-done");

    for (const char* badge : {"badge1", "badge2", "badge3"})
        EXPECT_TRUE(near(pixel(image, badge, {4, 13}), primary)) << badge;
    EXPECT_TRUE(near(pixel(image, "badge4", {4, 13}), over(primary, 0.5 * 0.35, card)));
    EXPECT_TRUE(item("tryBox")->isEnabled());
    EXPECT_DOUBLE_EQ(item("tryBox")->opacity(), 1.0);
    EXPECT_EQ(item("tryInstruction")->property("text").toString(),
              "Кликните в поле, зажмите правый Alt, скажите «Привет, это Velmora» и отпустите");
    QQuickItem* footer = item("footerButton");
    EXPECT_EQ(footer->property("text").toString(), "Готово");
    EXPECT_TRUE(near(pixel(image, "footerButton", {footer->width() / 2, 3}), primary));
    EXPECT_EQ(item("footerSentence")->property("text").toString(),
              "Всё готово. Velmora живёт значком в области уведомлений на панели.");

    // Typed text turns badge 4 into a check mark; emptying the box turns it back.
    window->adapter()->setTryText("проба");
    EXPECT_TRUE(near(pixel(settle(), "badge4", {4, 13}), primary));
    window->adapter()->setTryText("");
    EXPECT_TRUE(near(pixel(settle(), "badge4", {4, 13}), over(primary, 0.5 * 0.35, card)));
}

TEST_F(SetupViewTest, MicrophoneDeniedAsksToOpenTheSettings)
{
    model->setHasKey(true);
    model->setMic(platform::MicrophoneAccess::denied);
    model->setAx(true);
    const QImage image = settle();
    keep(image, "mic-denied");
    EXPECT_EQ(item("micButton")->property("text").toString(), "Открыть настройки");
    EXPECT_TRUE(near(pixel(image, "badge2", {4, 13}), over(primary, 0.5 * 0.35, card)));
    EXPECT_TRUE(near(pixel(image, "badge1", {4, 13}), primary));
    EXPECT_FALSE(item("tryBox")->isEnabled());

    model->setMic(platform::MicrophoneAccess::restricted); // restricted reads like "not asked yet"
    settle();
    EXPECT_EQ(item("micButton")->property("text").toString(), "Разрешить");
}

TEST_F(SetupViewTest, KeyCheckingShowsTheStatusLineAndAnEnabledSaveButton)
{
    model->setKeyDraft("  kv_abc\t");
    model->setKeyMessage("Проверяю ключ…");
    const QImage image = settle();
    keep(image, "key-checking");
    QQuickItem* message = item("keyMessage");
    EXPECT_TRUE(message->isVisible());
    EXPECT_EQ(message->property("text").toString(), "Проверяю ключ…");
    QQuickItem* save = item("saveButton");
    EXPECT_TRUE(save->isEnabled());
    EXPECT_TRUE(near(pixel(image, "saveButton", {save->width() / 2, 3}), primary));

    // The save button hands the draft over exactly as typed.
    QMetaObject::invokeMethod(save, "clicked");
    EXPECT_EQ(saved, (std::vector<std::string>{"  kv_abc\t"}));

    model->setKeyMessage("");
    settle();
    EXPECT_FALSE(item("keyMessage")->isVisible());
}

// A link's key over a stored one: the key step opens again with both keys masked and the two
// answers; nothing else of the step shows meanwhile.
TEST_F(SetupViewTest, KeyOfferShowsBothKeysMaskedAndItsTwoAnswers)
{
    int replaced = 0, kept = 0;
    model->onReplaceKey = [&] { ++replaced; };
    model->onKeepKey = [&] { ++kept; };
    model->setHasKey(true);
    model->setKeyOffer("kv_…zyxw", "kv_…cdef");
    const QImage image = settle();
    keep(image, "key-offer");

    EXPECT_TRUE(item("keyOffer")->isVisible());
    EXPECT_EQ(item("storedKeyMask")->property("text").toString(), "kv_…zyxw");
    EXPECT_EQ(item("offeredKeyMask")->property("text").toString(), "kv_…cdef");
    EXPECT_FALSE(item("keyField")->isVisible());
    EXPECT_FALSE(item("badge1")->property("done").toBool())
        << "the step reads as done while the question is open";
    QQuickItem* replace = item("replaceKeyButton");
    QQuickItem* keepButton = item("keepKeyButton");
    EXPECT_EQ(replace->property("text").toString(), "Заменить");
    EXPECT_EQ(keepButton->property("text").toString(), "Оставить прежний");
    EXPECT_TRUE(near(pixel(image, "replaceKeyButton", {replace->width() / 2, 3}), primary));

    QMetaObject::invokeMethod(keepButton, "clicked");
    QMetaObject::invokeMethod(replace, "clicked");
    EXPECT_EQ(kept, 1);
    EXPECT_EQ(replaced, 1);
    EXPECT_TRUE(saved.empty());

    model->setKeyOffer("", "");
    settle();
    EXPECT_FALSE(item("keyOffer")->isVisible());
    EXPECT_TRUE(item("badge1")->property("done").toBool());
}

TEST_F(SetupViewTest, SaveButtonIgnoresOnlySpacesAndTabs)
{
    const std::pair<std::string, bool> cases[] = {
        {"", false}, {"   ", false}, {" \t ", false}, {"\n", true}, {" a ", true}};
    for (const auto& [draft, enabled] : cases) {
        SCOPED_TRACE(draft);
        window->adapter()->setKeyDraft(QString::fromStdString(draft));
        EXPECT_EQ(model->keyDraft(), draft);
        window->adapter()->publish();
        EXPECT_EQ(item("saveButton")->isEnabled(), enabled);
    }
}

// The key step works from the keyboard: the key field has the focus when the window opens with
// the step open, Return in it saves, and while the step is open Return never closes the window
// (a key typed with the focus elsewhere must not be thrown away with it). Once the key is in,
// Return is the footer's default action again.
TEST_F(SetupViewTest, TheKeyStepWorksFromTheKeyboard)
{
    window->view()->requestActivate();
    ASSERT_TRUE(waitUntil([&] { return window->view()->isActive(); }));
    ASSERT_TRUE(waitUntil([&] { return item("keyField")->hasActiveFocus(); }))
        << "waited for the key field to have the focus of a window opened at the key step";
    FakeKeyboard keyboard;
    auto press = [&](unsigned keycode) {
        keyboard.press(keycode);
        keyboard.release(keycode);
    };
    constexpr unsigned kReturn = 36, kK = 45, kV = 55, kUnderscoreKey = 20, kShift = 50;

    // Typed straight into the field: "kv_".
    press(kK);
    press(kV);
    keyboard.press(kShift);
    press(kUnderscoreKey);
    keyboard.release(kShift);
    EXPECT_TRUE(waitUntil([&] { return model->keyDraft() == "kv_"; })) << model->keyDraft();
    press(kReturn);
    EXPECT_TRUE(waitUntil([&] { return saved.size() == 1; }));
    EXPECT_EQ(saved, (std::vector<std::string>{"kv_"})) << "saved as the button does";

    // Nothing to save, or the focus elsewhere: Return does nothing while the step is open.
    model->setKeyDraft(" \t");
    settle();
    press(kReturn);
    item("micButton")->forceActiveFocus();
    press(kReturn);
    // The window handles its keys in the order they come: once a Shift typed after the Returns
    // has reached it, they have been handled too.
    bool shiftSeen = false;
    KeySpy spy([&](int key) { shiftSeen = shiftSeen || key == Qt::Key_Shift; });
    window->view()->installEventFilter(&spy);
    press(kShift);
    EXPECT_TRUE(waitUntil([&] { return shiftSeen; })) << "waited for the window to receive a marker Shift";
    window->view()->removeEventFilter(&spy);
    EXPECT_EQ(finished, 0) << "Return closed the window with the key step open";
    EXPECT_EQ(saved.size(), 1u);

    // Key in: Return finishes, whatever the draft holds.
    model->setHasKey(true);
    model->setKeyDraft("kv_another-key-0123456789abc");
    settle();
    item("footerButton")->forceActiveFocus();
    press(kReturn);
    EXPECT_TRUE(waitUntil([&] { return finished == 1; }));
    EXPECT_EQ(saved.size(), 1u);
}

// The key line answers the text in the field: cleared and retyped, the verdict on the old text
// goes with it.
TEST_F(SetupViewTest, TheKeyLineFollowsTheField)
{
    model->setKeyDraft("abc");
    model->setKeyMessage("Это не похоже на ключ: он начинается с kv_");
    settle();
    EXPECT_TRUE(item("keyMessage")->isVisible());
    window->view()->requestActivate();
    ASSERT_TRUE(waitUntil([&] { return window->view()->isActive(); }));
    item("keyField")->forceActiveFocus();
    ASSERT_TRUE(waitUntil([&] { return item("keyField")->hasActiveFocus(); }));
    // The user empties the field: Ctrl+A, BackSpace.
    FakeKeyboard keyboard;
    keyboard.press(37);
    keyboard.press(38);
    keyboard.release(38);
    keyboard.release(37);
    keyboard.press(22);
    keyboard.release(22);
    EXPECT_TRUE(waitUntil([&] { return model->keyDraft().empty(); })) << model->keyDraft();
    settle();
    EXPECT_FALSE(item("keyMessage")->isVisible());
    EXPECT_EQ(model->keyMessage(), "");
}

// Without a tray the footer offers the menu and says how to get the window back.
TEST_F(SetupViewTest, WithoutATrayTheFooterOffersTheMenu)
{
    EXPECT_FALSE(item("menuButton")->isVisible());
    model->setTrayAvailable(false);
    const QImage image = settle();
    keep(image, "no-tray");
    EXPECT_TRUE(item("menuButton")->isVisible());
    EXPECT_EQ(item("footerSentence")->property("text").toString().toStdString(),
              LinuxWording::make(false).setupFooterLaterNoTray);
}

// Closing lets the Qt Quick scene go; the next showing builds it again where the window was,
// with everything typed still there (it lives in the model).
TEST_F(SetupViewTest, ClosingReleasesTheSceneAndReopeningKeepsTextsAndPlace)
{
    bool closing = false;
    window->setWillCloseHandler([&] { closing = true; });
    model->setKeyDraft("kv_half");
    model->setTryText("проба");
    settle();
    window->view()->setPosition(100, 60);
    ASSERT_TRUE(waitUntil([&] { return window->view()->position() == QPoint(100, 60); }));

    window->close();
    EXPECT_TRUE(closing);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(waitUntil([&] { return window->view() == nullptr; })) << "the scene outlived its window";

    window->makeKeyAndOrderFront();
    EXPECT_TRUE(waitUntil([&] { return window->isVisible() && window->view()->isExposed(); }));
    EXPECT_EQ(window->loadErrors(), QString());
    EXPECT_EQ(window->view()->position(), QPoint(100, 60));
    settle();
    EXPECT_EQ(item("keyField")->property("text").toString(), "kv_half");
    EXPECT_EQ(item("tryEditor")->property("text").toString(), "проба");
}

// The window in each of its four states on a 1280 × 720 screen: every part in view, no text
// cut, no scrolling, and room left for a panel and a title bar. Screenshots of the window and
// of the whole screen are kept.
TEST_F(SetupViewTest, EveryStateFitsASmallScreenWithNothingClipped)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(screen->size(), QSize(1280, 720)) << "this test runs on the small screen";
    // Room kept for what a desktop adds: a panel and a window manager's title bar.
    constexpr int kPanel = 32, kTitleBar = 32;
    EXPECT_LE(QmlSetupWindow::kHeight + kPanel + kTitleBar, 720);

    struct State {
        const char* name;
        bool key;
        platform::MicrophoneAccess mic;
        bool ax;
        const char* message;
        const char* tryText;
        bool offer = false;
        bool tray = true;
    };
    using A = platform::MicrophoneAccess;
    const State states[] = {
        {"fresh", false, A::notAsked, false, "", ""},
        {"key-checking", false, A::notAsked, false, "Проверяю ключ…", ""},
        {"mic-denied", true, A::denied, false, "", ""},
        {"all-done", true, A::granted, true, "", "Привет, это Velmora"},
        {"key-offer", true, A::notAsked, false, "", "", true},
        {"no-tray-fresh", false, A::notAsked, false, "", "", false, false},
        {"no-tray-all-done", true, A::granted, true, "", "", false, false},
    };
    for (const auto& state : states) {
        SCOPED_TRACE(state.name);
        if (state.offer)
            model->setKeyOffer("kv_…zyxw", "kv_…cdef");
        else
            model->setKeyOffer("", "");
        model->setHasKey(state.key);
        model->setMic(state.mic);
        model->setAx(state.ax);
        model->setKeyMessage(state.message);
        model->setTryText(state.tryText);
        model->setTrayAvailable(state.tray);
        const QImage image = settle();
        keep(image, QString("screen-") + state.name);
        EXPECT_TRUE(
            screen->grabWindow(0).save(artifactDirectory() + "/setup-screen-" + state.name + "-full.png"));

        QQuickItem* scroll = item("stepsScroll");
        ASSERT_NE(scroll, nullptr);
        EXPECT_LE(scroll->property("contentHeight").toDouble(), scroll->height() + 0.5)
            << "the steps scroll instead of fitting";
        QQuickItem* header = item("header");
        EXPECT_GE(scroll->mapToScene({0, 0}).y(), header->mapToScene({0, header->height()}).y() - 0.5);

        const QRectF visible(0, 0, window->view()->width(), window->view()->height());
        std::function<void(QQuickItem*)> check = [&](QQuickItem* node) {
            if (!node->isVisible() || node->opacity() == 0)
                return;
            const QRectF box = node->mapRectToScene(QRectF(0, 0, node->width(), node->height()));
            if (box.width() > 0 && box.height() > 0) {
                EXPECT_TRUE(visible.adjusted(-0.5, -0.5, 0.5, 0.5).contains(box))
                    << node->metaObject()->className() << " " << node->objectName().toStdString() << " at "
                    << box.x() << "," << box.y() << " " << box.width() << "×" << box.height();
            }
            // Text that does not fit its box is cut off.
            const QVariant contentWidth = node->property("contentWidth");
            const QVariant text = node->property("text");
            if (contentWidth.isValid() && text.isValid() && !text.toString().isEmpty() &&
                node->inherits("QQuickText")) {
                EXPECT_LE(contentWidth.toDouble(), node->width() + 1) << text.toString().toStdString();
                EXPECT_LE(node->property("contentHeight").toDouble(), node->height() + 1)
                    << text.toString().toStdString();
            }
            for (QQuickItem* child : node->childItems())
                check(child);
        };
        check(window->view()->rootObject());
    }
}

} // namespace
