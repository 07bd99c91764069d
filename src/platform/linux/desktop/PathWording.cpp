#include "platform/linux/desktop/PathWording.h"

namespace velmora::linux_backend::PathWording {

namespace {

const char* const kInputGroup =
    "На Wayland Velmora видит клавишу, только если вы состоите в группе input (sudo usermod -aG input "
    "$USER и повторный вход) или привязали клавишу к командам velmora --press и velmora --release в "
    "настройках композитора.";

std::string hotkeySentence(const PathFacts& facts)
{
    if (facts.shortcut == PathFacts::Shortcut::bound) {
        // The desktop owns the key: say which one where it tells, and where to change it.
        if (facts.trigger && facts.trigger->empty())
            return "Клавиша диктовки пока не назначена: задайте её действию «Диктовка» в настройках "
                   "сочетаний клавиш рабочего стола (одна клавиша-модификатор не подойдёт, например F9).";
        if (facts.trigger)
            return "Клавиша диктовки — " + *facts.trigger +
                   ": её назначает рабочий стол, поменять можно в его настройках сочетаний клавиш "
                   "(действие «Диктовка»).";
        return "Клавишу диктовки назначает рабочий стол: поменять её можно в его настройках сочетаний "
               "клавиш (действие «Диктовка»).";
    }
    // Still coming, or no desktop shortcut at all: the devices, or the compositor's bindings.
    if (facts.shortcut == PathFacts::Shortcut::waiting || facts.inputDevices)
        return {};
    return kInputGroup;
}

std::string pasteSentence(const PathFacts& facts)
{
    switch (facts.paste) {
    case PathFacts::Paste::started:
        // Newer portals keep the consent; older ones (Debian 12's) forget it with the session.
        if (facts.portalVersion >= 2)
            return {};
        return "Вставку рабочий стол разрешает на один сеанс: после нового входа в систему он может "
               "спросить разрешение снова.";
    case PathFacts::Paste::waiting:
        return "Рабочий стол может спросить, разрешить ли Velmora удалённое управление: это нужно, "
               "чтобы вставлять текст.";
    case PathFacts::Paste::refused:
        return "Удалённое управление не разрешено: текст остаётся в буфере обмена, вставляйте его сами "
               "(Ctrl+V).";
    case PathFacts::Paste::failed:
    case PathFacts::Paste::other:
        return {};
    }
    return {};
}

} // namespace

std::string sessionHint(const PathFacts& facts)
{
    std::string hint = hotkeySentence(facts);
    const std::string paste = pasteSentence(facts);
    if (!hint.empty() && !paste.empty())
        hint += " ";
    return hint + paste;
}

void adjust(platform::Wording& wording, bool portalShortcut, bool portalPasteOnly)
{
    // Both the shortcut portal's "Диктовка" and a custom shortcut to velmora --toggle (GNOME
    // before 48) live in the desktop's shortcut settings.
    if (portalShortcut)
        wording.noHotkeyStatus = "Клавиша не видна: назначьте её в настройках сочетаний клавиш";
    // Nothing but the portal reaches Wayland windows: it is the permission that is missing.
    if (portalPasteOnly)
        wording.noAccessibilityStatus = "Нет вставки в окна Wayland: удалённое управление не разрешено";
}

} // namespace velmora::linux_backend::PathWording
