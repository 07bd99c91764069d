#include "platform/linux/desktop/LinuxWording.h"

#include "platform/linux/x11/X11Connection.h"

#include <X11/Xlib.h>

namespace velmora::linux_backend {

platform::Wording LinuxWording::make(bool fnReported)
{
    // The defaults are this desktop's words. Why Fn cannot be chosen is said beside the title,
    // once, by the menu.
    platform::Wording wording;
    wording.hotkeyAvailable = {true, fnReported, true, true};
    return wording;
}

platform::Wording LinuxWording::makeWayland(bool fnReported)
{
    platform::Wording wording = make(fnReported);
    wording.noAccessibilityPaste = "Нет вставки в окна Wayland: текст в буфере, вставьте Ctrl+V";
    wording.noAccessibilityStatus = "Нет вставки в окна Wayland: вступите в группу input";
    wording.noHotkeyStatus = "Клавиша не видна: привяжите velmora --press в композиторе";
    return wording;
}

bool LinuxWording::keymapReportsFn()
{
    Display* display = X11Connection::qtDisplay();
    return display && XKeysymToKeycode(display, 0x100811D0 /* XF86XK_Fn */) != 0;
}

} // namespace velmora::linux_backend
