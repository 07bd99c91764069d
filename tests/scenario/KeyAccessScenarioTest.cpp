// Where the platform can tell whether keys can be observed (Linux: the input devices) the menu
// marks "Мониторинг ввода", and a hotkey that cannot reach the application at all keeps the
// status line from reading "Готово".

#include "scenario/ControllerHarness.h"

namespace velmora::testing {
namespace {

class KeyAccess : public ControllerHarness {
protected:
    std::string statusLine() const { return menuText().substr(0, menuText().find('\n')); }
    bool menuHas(const std::string& line) const
    {
        return menuText().find("\n" + line + "\n") != std::string::npos;
    }
};

TEST_F(KeyAccess, MarkAndStatusFollowWhatThePlatformSays)
{
    struct Case {
        const char* name;
        std::optional<bool> inputMonitoring;
        bool hotkeyVisible;
        bool trusted;
        const char* status;
        const char* permission;
    };
    const Case cases[] = {
        {"CannotTell", std::nullopt, true, true, "(off) Готово: зажмите Правый Option ⌥",
         "  Мониторинг ввода"},
        {"DevicesReadable", true, true, true, "(off) Готово: зажмите Правый Option ⌥",
         "  ✓ Мониторинг ввода"},
        {"BoundInTheCompositor", false, true, true, "(off) Готово: зажмите Правый Option ⌥",
         "  ✗ Мониторинг ввода"},
        {"NoWayToSeeTheKey", false, false, true, "(off) Клавиша не видна приложению", "  ✗ Мониторинг ввода"},
        {"NoPasteComesFirst", false, false, false, "(off) Нужен Универсальный доступ",
         "  ✗ Мониторинг ввода"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.accessibility->setInputMonitoring(c.inputMonitoring);
        sim.accessibility->setHotkeyVisible(c.hotkeyVisible);
        launchWith(true, c.trusted, platform::MicrophoneAccess::granted);
        EXPECT_EQ(statusLine(), c.status);
        EXPECT_TRUE(menuHas(c.permission)) << menuText();
        app.reset();
    }
}

// The hotkey becomes visible later (a compositor binding sends its first command): within one
// permission poll the menu shows "Готово", without a restart.
TEST_F(KeyAccess, StatusRecoversWhenTheHotkeyArrives)
{
    sim.accessibility->setInputMonitoring(false);
    sim.accessibility->setHotkeyVisible(false);
    launchReady();
    EXPECT_EQ(statusLine(), "(off) Клавиша не видна приложению");
    sim.accessibility->setHotkeyVisible(true);
    advance(2.0);
    EXPECT_EQ(statusLine(), "(off) Готово: зажмите Правый Option ⌥");
}

} // namespace
} // namespace velmora::testing
