#include "platform/linux/desktop/LinuxWording.h"

namespace velmora::linux_backend {

platform::Wording LinuxWording::make()
{
    platform::Wording wording;
    wording.hotkeyTitles = {"Правый Alt", "Fn", "Правый Super", "Правый Ctrl"};
    wording.initialSetupHotkeyTitle = "правый Alt";
    wording.noMicrophoneAccess =
        "Нет доступа к микрофону: проверьте, что он подключён и не выключен в настройках звука";
    wording.noAccessibilityPaste = "Нет Универсального доступа: текст в буфере, вставьте Ctrl+V";
    return wording;
}

} // namespace velmora::linux_backend
