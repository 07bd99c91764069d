// The roles picked for each kind of session, from what the session offers: a table of the
// desktops users run, and the log line each gives.
#include "platform/linux/desktop/RoleChoice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace velmora::linux_backend;

namespace {

// Feeds chooseRoles with described sessions and compares the picked roles, and the log line
// describeRoles makes of them, with a table. Small builders fill SessionCapabilities, and rows()
// hands the same table to the main test and to the one that removes the tray host. Further tests
// change one input at a time, to show that offered protocols count rather than the compositor's
// name, and that an X11 session ignores Wayland offers. The last test covers the step before this,
// naming the compositor from the session's variables. Nothing here needs a running desktop, since
// all inputs are plain values.
struct Row {
    const char* name;
    // Besides being the input, this supplies some expectations: the session kind, the key access
    // rule and the portal shortcut are checked against it, not against columns of their own.
    SessionCapabilities offers;
    KeySource keys;
    PasteKeys paste;
    ClipboardSource clipboard;
    WindowSource windows;
    // True in the Wayland rows whose input devices are not readable, with or without portals, and
    // false on X11.
    bool keysHint;
    // The whole line is compared, so changing a word or a separator in describeRoles means
    // changing the rows too.
    std::string log;
};

// The five flags are positional and easy to swap: virtual keyboard, data-control, window list,
// readable input devices, uinput. The portal frontend is not among them and keeps its default
// until withPortals sets it.
SessionCapabilities wayland(Compositor compositor, bool virtualKeyboard, bool dataControl, bool windowList,
                            bool inputDevices, bool uinput)
{
    SessionCapabilities offers;
    offers.session = SessionKind::wayland;
    offers.compositor = compositor;
    offers.virtualKeyboard = virtualKeyboard;
    offers.dataControl = dataControl;
    offers.windowList = windowList;
    offers.inputDevicesReadable = inputDevices;
    offers.uinput = uinput;
    // Set for every session built here, so that the tray test has something to take away.
    offers.trayHost = true;
    return offers;
}

// Takes its argument by value and returns the changed copy, so a row can wrap the same
// wayland(...) call as its portal-less neighbour and differ in this one flag.
SessionCapabilities withPortals(SessionCapabilities offers)
{
    offers.portalFrontend = true;
    return offers;
}

// The session kind is left at its default, which the X11 row relies on: its log must begin with
// "сеанс X11".
SessionCapabilities x11()
{
    SessionCapabilities offers;
    offers.trayHost = true;
    return offers;
}

// Shared by the X11 row and by the test that adds Wayland offers to an X11 session, so both must
// give exactly the same line. Unlike the Wayland lines it has no part about the focused
// application.
const std::string kX11Log =
    "сеанс X11; клавиши: XInput2 и команды управления; вставка: XTest; буфер обмена: X11";

const std::vector<Row>& rows()
{
    using C = Compositor;
    using K = KeySource;
    using P = PasteKeys;
    using B = ClipboardSource;
    using W = WindowSource;
    // Built on the first call and kept, so the returned reference stays valid for all tests. Rows
    // that differ in a single offer show what that offer decides: GNOME without device access
    // pastes through xtestXWayland, and adding uinput alone moves the paste to uinput while the
    // keys stay on xinput2XWayland.
    static const std::vector<Row> table = {
        {"X11", x11(), K::xinput2, P::xtest, B::x11, W::x11, false, kX11Log},
        // wlroots compositors grant the virtual keyboard, data-control and the window list.
        {"sway, input devices readable", wayland(C::sway, true, true, true, true, true), K::inputDevices,
         P::virtualKeyboard, B::dataControl, W::compositorList, false,
         "сеанс Wayland; клавиши: устройства ввода (evdev) и команды управления; вставка: виртуальная "
         "клавиатура Wayland; буфер обмена: data-control Wayland; приложение в фокусе: app id от "
         "композитора"},
        {"sway, bindings only", wayland(C::sway, true, true, true, false, false), K::xinput2XWayland,
         P::virtualKeyboard, B::dataControl, W::compositorList, true,
         "сеанс Wayland; клавиши: XInput2 (только окна XWayland) и команды управления; вставка: виртуальная "
         "клавиатура Wayland; буфер обмена: data-control Wayland; приложение в фокусе: app id от "
         "композитора"},
        {"Hyprland, bindings only", wayland(C::hyprland, true, true, true, false, false), K::xinput2XWayland,
         P::virtualKeyboard, B::dataControl, W::compositorList, true,
         "сеанс Wayland; клавиши: XInput2 (только окна XWayland) и команды управления; вставка: виртуальная "
         "клавиатура Wayland; буфер обмена: data-control Wayland; приложение в фокусе: app id от "
         "композитора"},
        // KWin keeps the virtual keyboard for privileged clients and lists no windows to us.
        {"KDE, input devices and uinput", wayland(C::kde, false, true, false, true, true), K::inputDevices,
         P::uinput, B::dataControl, W::terminalRoleAndXWaylandClass, false,
         "сеанс Wayland; клавиши: устройства ввода (evdev) и команды управления; вставка: виртуальная "
         "клавиатура ядра (uinput); буфер обмена: data-control Wayland; приложение в фокусе: роль терминала "
         "(AT-SPI) и класс окон XWayland"},
        {"KDE, no device access", wayland(C::kde, false, true, false, false, false), K::xinput2XWayland,
         P::xtestXWayland, B::dataControl, W::terminalRoleAndXWaylandClass, true,
         "сеанс Wayland; клавиши: XInput2 (только окна XWayland) и команды управления; вставка: нет (XTest "
         "доходит только до окон XWayland); буфер обмена: data-control Wayland; приложение в фокусе: роль "
         "терминала (AT-SPI) и класс окон XWayland"},
        // Mutter offers none of the compositor protocols: the kernel's paths or XWayland's.
        {"GNOME, input devices and uinput", wayland(C::gnome, false, false, false, true, true),
         K::inputDevices, P::uinput, B::xwayland, W::terminalRoleAndXWaylandClass, false,
         "сеанс Wayland; клавиши: устройства ввода (evdev) и команды управления; вставка: виртуальная "
         "клавиатура ядра (uinput); буфер обмена: XWayland; приложение в фокусе: роль терминала (AT-SPI) и "
         "класс окон XWayland"},
        {"GNOME, no device access", wayland(C::gnome, false, false, false, false, false), K::xinput2XWayland,
         P::xtestXWayland, B::xwayland, W::terminalRoleAndXWaylandClass, true,
         "сеанс Wayland; клавиши: XInput2 (только окна XWayland) и команды управления; вставка: нет (XTest "
         "доходит только до окон XWayland); буфер обмена: XWayland; приложение в фокусе: роль терминала "
         "(AT-SPI) и класс окон XWayland"},
        // Readable devices and a writable uinput are separate grants (group and udev rule).
        {"GNOME, uinput only", wayland(C::gnome, false, false, false, false, true), K::xinput2XWayland,
         P::uinput, B::xwayland, W::terminalRoleAndXWaylandClass, true,
         "сеанс Wayland; клавиши: XInput2 (только окна XWayland) и команды управления; вставка: виртуальная "
         "клавиатура ядра (uinput); буфер обмена: XWayland; приложение в фокусе: роль терминала (AT-SPI) и "
         "класс окон XWayland"},
        // The desktop portals: the global shortcut is asked for beside the other key paths, and
        // the remote-desktop session comes before the kernel's keyboard, never before the
        // compositor's own.
        {"KDE with the portals, no device access",
         withPortals(wayland(C::kde, false, true, false, false, false)), K::xinput2XWayland,
         P::portalThenXWayland, B::dataControl, W::terminalRoleAndXWaylandClass, true,
         "сеанс Wayland; клавиши: сочетание портала рабочего стола (когда назначено), XInput2 (только окна "
         "XWayland) и команды управления; вставка: портал удалённого управления (после согласия); буфер "
         "обмена: data-control Wayland; приложение в фокусе: роль терминала (AT-SPI) и класс окон XWayland"},
        {"GNOME with the portals and uinput",
         withPortals(wayland(C::gnome, false, false, false, false, true)), K::xinput2XWayland,
         P::portalThenUinput, B::xwayland, W::terminalRoleAndXWaylandClass, true,
         "сеанс Wayland; клавиши: сочетание портала рабочего стола (когда назначено), XInput2 (только окна "
         "XWayland) и команды управления; вставка: портал удалённого управления (после согласия), иначе "
         "виртуальная клавиатура ядра (uinput); буфер обмена: XWayland; приложение в фокусе: роль терминала "
         "(AT-SPI) и класс окон XWayland"},
        {"Hyprland with its portal", withPortals(wayland(C::hyprland, true, true, true, false, false)),
         K::xinput2XWayland, P::virtualKeyboard, B::dataControl, W::compositorList, true,
         "сеанс Wayland; клавиши: сочетание портала рабочего стола (когда назначено), XInput2 (только окна "
         "XWayland) и команды управления; вставка: виртуальная клавиатура Wayland; буфер обмена: "
         "data-control "
         "Wayland; приложение в фокусе: app id от композитора"},
    };
    return table;
}

TEST(RoleChoiceTest, PicksTheRolesEachDesktopOffers)
{
    // Each row passes through both steps, chooseRoles and then describeRoles. A failure in the
    // enum checks points to the choice, while one in the log check alone points to the wording.
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.name);
        const RoleChoice choice = chooseRoles(row.offers);
        EXPECT_EQ(choice.session, row.offers.session);
        EXPECT_EQ(choice.keys, row.keys);
        EXPECT_EQ(choice.paste, row.paste);
        EXPECT_EQ(choice.clipboard, row.clipboard);
        EXPECT_EQ(choice.windows, row.windows);
        EXPECT_EQ(choice.keysHint, row.keysHint);
        // This rule depends on the session kind alone: even a Wayland row with readable devices
        // expects inputDevicesOrBindings, not open.
        EXPECT_EQ(choice.keyAccess, row.offers.session == SessionKind::x11
                                        ? KeyAccessRule::open
                                        : KeyAccessRule::inputDevicesOrBindings);
        EXPECT_TRUE(choice.trayIcon);
        // The shortcut portal follows the frontend flag whatever the other roles are. Hyprland
        // with its portal gets the portal shortcut and still pastes through the compositor's
        // virtual keyboard.
        EXPECT_EQ(choice.portalShortcut, row.offers.portalFrontend);
        EXPECT_EQ(describeRoles(choice), row.log);
    }
}

TEST(RoleChoiceTest, NoTrayHostAtStartChangesNothing)
{
    // A host that starts after us still gets the icon; until then the controller shows the
    // setup window. The other roles do not depend on the tray.
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.name);
        // The table is shared and const, so the flag is cleared on a copy.
        SessionCapabilities withoutTray = row.offers;
        withoutTray.trayHost = false;
        // Comparing whole RoleChoice values covers trayIcon as well, so the icon must still be
        // chosen when no host is there.
        EXPECT_EQ(chooseRoles(withoutTray), chooseRoles(row.offers));
    }
}

TEST(RoleChoiceTest, FollowsTheProtocolsNotTheCompositorsName)
{
    // A compositor we do not know by name that offers the wlroots protocols gets them used;
    // one that calls itself sway but offers none does not.
    SessionCapabilities unknown = wayland(Compositor::other, true, true, true, true, true);
    // Copying first and then changing only the compositor makes the name the single difference, so
    // any inequality below must come from it.
    SessionCapabilities sway = unknown;
    sway.compositor = Compositor::sway;
    EXPECT_EQ(chooseRoles(unknown), chooseRoles(sway));
    // The opposite case: the name is sway but every offer is false. Paste and clipboard then fall
    // back to XWayland, and no portal shortcut is chosen because the frontend flag was never set.
    const RoleChoice bare = chooseRoles(wayland(Compositor::sway, false, false, false, false, false));
    EXPECT_EQ(bare.paste, PasteKeys::xtestXWayland);
    EXPECT_FALSE(bare.portalShortcut);
    EXPECT_EQ(bare.clipboard, ClipboardSource::xwayland);
}

TEST(RoleChoiceTest, X11IgnoresTheWaylandOffers)
{
    // An X11 session started from within a Wayland one may see readable devices and uinput:
    // the X server's paths still serve every window there.
    SessionCapabilities offers = wayland(Compositor::none, true, true, true, true, true);
    // Only the session kind is changed. The virtual keyboard, data-control, window list, devices
    // and uinput all stay on offer, and any of them reaching the choice would alter the log line.
    offers.session = SessionKind::x11;
    EXPECT_EQ(describeRoles(chooseRoles(offers)), kX11Log);
}

TEST(RoleChoiceTest, NamesTheCompositorFromTheSessionsVariables)
{
    // The environment is filled by position with six strings, where an empty one means the
    // variable has no value.
    struct Case {
        SessionEnvironment environment;
        Compositor compositor;
    };
    // A desktop name alone does not make a Wayland session: the first row says GNOME but has the
    // first two values empty, and gives none. Either of those two is enough, as the row with only
    // "wayland" and sway shows. A sway socket or the sixth value names the compositor even without
    // a desktop name. The name may be one entry of a colon-separated list, as in ubuntu:GNOME, but
    // must match as an entry: X-GNOME-Flashback merely contains GNOME and gives other.
    const std::vector<Case> cases = {
        {{"", "", ":0", "GNOME", "", ""}, Compositor::none},
        {{"wayland-1", "", "", "", "/run/user/1000/sway-ipc.sock", ""}, Compositor::sway},
        {{"wayland-1", "", "", "", "", "abc_123"}, Compositor::hyprland},
        {{"wayland-0", "wayland", "", "KDE", "", ""}, Compositor::kde},
        {{"wayland-0", "wayland", "", "ubuntu:GNOME", "", ""}, Compositor::gnome},
        {{"", "wayland", "", "sway", "", ""}, Compositor::sway},
        {{"wayland-0", "wayland", "", "Hyprland", "", ""}, Compositor::hyprland},
        {{"wayland-0", "wayland", "", "niri", "", ""}, Compositor::other},
        {{"wayland-0", "", "", "", "", ""}, Compositor::other},
        {{"wayland-0", "", "", "X-GNOME-Flashback", "", ""}, Compositor::other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.environment.currentDesktop + " " + c.environment.swaySocket);
        // A Wayland session with an unknown name, such as niri, or with no name gives other, which
        // stays distinct from none, the answer when there is no Wayland session.
        EXPECT_EQ(detectCompositor(c.environment), c.compositor);
    }
}

} // namespace
