#include "platform/linux/desktop/LinuxWording.h"

#include "platform/linux/x11/X11Connection.h"

#include <X11/Xlib.h>

namespace velmora::linux_backend {

platform::Wording LinuxWording::make(bool fnReported)
{
    platform::Wording wording;
    wording.hotkeyTitles = {"Правый Alt", fnReported ? "Fn" : "Fn (недоступна на этой клавиатуре)",
                            "Правый Super", "Правый Ctrl"};
    wording.initialSetupHotkeyTitle = "правый Alt";
    wording.noMicrophoneAccess =
        "Нет доступа к микрофону: проверьте, что он подключён и не выключен в настройках звука";
    wording.noAccessibilityPaste = "Нет Универсального доступа: текст в буфере, вставьте Ctrl+V";
    return wording;
}

bool LinuxWording::keymapReportsFn()
{
    Display* display = X11Connection::qtDisplay();
    return display && XKeysymToKeycode(display, 0x100811D0 /* XF86XK_Fn */) != 0;
}

} // namespace velmora::linux_backend
