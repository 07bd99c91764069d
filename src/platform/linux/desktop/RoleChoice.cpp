/*
 * Turns the facts found about a session into one role for each job, and puts that choice into
 * words for the log. chooseRoles starts from the X11 defaults and replaces them for Wayland,
 * taking the best way in that the capabilities offer. describeRoles then joins the texts of the
 * small lookup functions into a single line. Neither keeps any state, so the same input gives the
 * same result.
 */
#include "platform/linux/desktop/RoleChoice.h"

namespace velmora::linux_backend {

RoleChoice chooseRoles(const SessionCapabilities& capabilities)
{
    RoleChoice choice;
    choice.session = capabilities.session;
    // The defaults of RoleChoice are the complete X11 row, so changing one of them there changes
    // what X11 sessions get.
    if (capabilities.session == SessionKind::x11)
        return choice;
    // X11 facilities reach XWayland windows only; native Wayland windows need the compositor's
    // own protocols, or the kernel's input devices, where they are open to us.
    choice.keys = capabilities.inputDevicesReadable ? KeySource::inputDevices : KeySource::xinput2XWayland;
    // The compositor's virtual keyboard, then the desktop's remote-desktop portal, then the
    // kernel's: a portal session asks the user once and needs no group or device rule.
    if (capabilities.virtualKeyboard)
        choice.paste = PasteKeys::virtualKeyboard;
    else if (capabilities.portalFrontend)
        choice.paste = capabilities.uinput ? PasteKeys::portalThenUinput : PasteKeys::portalThenXWayland;
    else
        choice.paste = capabilities.uinput ? PasteKeys::uinput : PasteKeys::xtestXWayland;
    // This adds to the key source instead of replacing it: with readable devices and a portal,
    // both are chosen.
    choice.portalShortcut = capabilities.portalFrontend;
    choice.clipboard = capabilities.dataControl ? ClipboardSource::dataControl : ClipboardSource::xwayland;
    choice.windows =
        capabilities.windowList ? WindowSource::compositorList : WindowSource::terminalRoleAndXWaylandClass;
    choice.keyAccess = KeyAccessRule::inputDevicesOrBindings;
    // True exactly when the keys fell back to xinput2XWayland above, where presses in native
    // Wayland windows stay unseen.
    choice.keysHint = !capabilities.inputDevicesReadable;
    return choice;
}

namespace {

const char* keysText(KeySource keys)
{
    // With no default label, compilers can warn when a new enumerator has no text; the return
    // below the switch covers values outside the enum.
    switch (keys) {
    case KeySource::xinput2:
        return "XInput2";
    case KeySource::xinput2XWayland:
        return "XInput2 (только окна XWayland)";
    case KeySource::inputDevices:
        return "устройства ввода (evdev)";
    }
    return "";
}

const char* pasteText(PasteKeys paste)
{
    switch (paste) {
    case PasteKeys::xtest:
        return "XTest";
    case PasteKeys::xtestXWayland:
        return "нет (XTest доходит только до окон XWayland)";
    case PasteKeys::virtualKeyboard:
        return "виртуальная клавиатура Wayland";
    case PasteKeys::uinput:
        return "виртуальная клавиатура ядра (uinput)";
    case PasteKeys::portalThenUinput:
        return "портал удалённого управления (после согласия), иначе виртуальная клавиатура ядра (uinput)";
    case PasteKeys::portalThenXWayland:
        return "портал удалённого управления (после согласия)";
    }
    return "";
}

const char* clipboardText(ClipboardSource clipboard)
{
    switch (clipboard) {
    case ClipboardSource::x11:
        return "X11";
    case ClipboardSource::xwayland:
        return "XWayland";
    case ClipboardSource::dataControl:
        return "data-control Wayland";
    }
    return "";
}

const char* windowsText(WindowSource windows)
{
    switch (windows) {
    case WindowSource::x11:
        // Empty on X11, which makes describeRoles leave out the whole clause about the focused
        // application.
        return "";
    case WindowSource::compositorList:
        return "app id от композитора";
    case WindowSource::terminalRoleAndXWaylandClass:
        return "роль терминала (AT-SPI) и класс окон XWayland";
    }
    return "";
}

} // namespace

std::string describeRoles(const RoleChoice& choice)
{
    std::string line = std::string("сеанс ") + sessionName(choice.session) + "; клавиши: " +
                       (choice.portalShortcut ? "сочетание портала рабочего стола (когда назначено), " : "") +
                       keysText(choice.keys) + " и команды управления; вставка: " + pasteText(choice.paste) +
                       "; буфер обмена: " + clipboardText(choice.clipboard);
    // Wayland with only readable devices and uinput, for example, gets evdev keys, uinput paste
    // and the XWayland clipboard, and its line ends with the terminal role text.
    const std::string windows = windowsText(choice.windows);
    if (!windows.empty())
        line += "; приложение в фокусе: " + windows;
    return line;
}

} // namespace velmora::linux_backend
