// The setup view rendered on a real X server in its main states, grabbed to PNG (kept under the
// build directory for people to look at) and checked at the pixels that show a broken layout.
#include "platform/linux/qt/QmlSetupWindow.h"
#include "platform/linux/qt/SetupModelAdapter.h"
#include "onboarding/SetupModel.h"
#include "support/DesktopTestKit.h"

#include <QGuiApplication>
#include <QPalette>
#include <QQuickItem>
#include <QQuickView>

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::desktoptest;
using namespace velmora::linux_backend;

namespace {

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
        window = std::make_unique<QmlSetupWindow>(model);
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

    /// Applies the model's state and waits until the view has settled: the same picture over
    /// several turns of the loop, so no animation is still running.
    QImage settle()
    {
        window->adapter()->publish();
        QImage last;
        int unchanged = 0;
        waitUntil(
            [&] {
                QImage now = window->view()->grabWindow();
                unchanged = (!now.isNull() && now == last) ? unchanged + 1 : 0;
                last = now;
                return unchanged >= 8;
            },
            5000);
        if (unchanged < 8)
            ADD_FAILURE() << "the view never settled";
        return last;
    }

    /// Scrolls the steps so that an item is in view, and settles.
    QImage reveal(const char* name)
    {
        QQuickItem* scroll = item("stepsScroll");
        QQuickItem* target = item(name);
        if (scroll && target) {
            const QPointF inContent =
                target->mapToItem(scroll->property("contentItem").value<QQuickItem*>(), {0, 0});
            const double bottom = inContent.y() + target->height() + 8 - scroll->height();
            scroll->setProperty("contentY", std::max(0.0, bottom));
        }
        return settle();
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
    ASSERT_EQ(image.size(), QSize(520, 640));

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

    // The fourth step lies below the fold of a fresh setup: the column scrolls to it.
    const QImage scrolled = reveal("tryBox");
    keep(scrolled, "fresh-scrolled");
    EXPECT_TRUE(near(pixel(scrolled, "badge4", {4, 13}), grey));
}

TEST_F(SetupViewTest, AllDoneShowsCheckedStepsAndTheTryBox)
{
    model->setHasKey(true);
    model->setMic(3);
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
              "Всё готово. Velmora живёт в строке меню вверху справа.");

    // Typed text turns badge 4 into a check mark; emptying the box turns it back.
    window->adapter()->setTryText("проба");
    EXPECT_TRUE(near(pixel(settle(), "badge4", {4, 13}), primary));
    window->adapter()->setTryText("");
    EXPECT_TRUE(near(pixel(settle(), "badge4", {4, 13}), over(primary, 0.5 * 0.35, card)));
}

TEST_F(SetupViewTest, MicrophoneDeniedAsksToOpenTheSettings)
{
    model->setHasKey(true);
    model->setMic(2);
    model->setAx(true);
    const QImage image = settle();
    keep(image, "mic-denied");
    EXPECT_EQ(item("micButton")->property("text").toString(), "Открыть настройки");
    EXPECT_TRUE(near(pixel(image, "badge2", {4, 13}), over(primary, 0.5 * 0.35, card)));
    EXPECT_TRUE(near(pixel(image, "badge1", {4, 13}), primary));
    EXPECT_FALSE(item("tryBox")->isEnabled());

    model->setMic(1); // restricted reads like "not asked yet"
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

TEST_F(SetupViewTest, ReturnFinishesAndTheWindowOnlyHidesOnClose)
{
    bool closing = false;
    window->setWillCloseHandler([&] { closing = true; });
    window->view()->requestActivate();
    ASSERT_TRUE(waitUntil([&] { return window->view()->isActive(); }));
    FakeKeyboard keyboard;
    keyboard.press(36);
    keyboard.release(36);
    EXPECT_TRUE(waitUntil([&] { return finished == 1; }));

    window->close();
    EXPECT_TRUE(closing);
    EXPECT_FALSE(window->isVisible());
    window->makeKeyAndOrderFront();
    EXPECT_TRUE(waitUntil([&] { return window->isVisible(); }));
}

} // namespace
