/*
 * Opens files and desktop settings pages by starting other programs and leaving them to run. Files
 * go to xdg-open, and text files fall back to the command XdgMimeApps builds for the plain text
 * editor. Settings pages come from a table keyed by desktop and pane. All starts pass through
 * startDetached(), where true means that the program was started, not that it managed to show
 * anything.
 */
#include "platform/linux/xdg/XdgWorkspace.h"

#include "platform/linux/xdg/XdgMimeApps.h"

#include <QProcess>
#include <QStandardPaths>

namespace velmora::linux_backend {

bool XdgWorkspace::startDetached(const QString& program, const QStringList& arguments)
{
    // A program that is not installed is reported as false before any process is created.
    if (QStandardPaths::findExecutable(program).isEmpty())
        return false;
    return QProcess::startDetached(program, arguments);
}

bool XdgWorkspace::openFile(const std::string& path)
{
    if (path.empty())
        return false;
    // xdg-open takes no "--" and reads a leading "-" as an option: spell such a path "./-…".
    QString argument = QString::fromStdString(path);
    // Only relative names can be affected: "-a.json" becomes "./-a.json", while an absolute path
    // starts with "/".
    if (argument.startsWith('-'))
        argument.prepend("./");
    return startDetached("xdg-open", {argument});
}

bool XdgWorkspace::openTextFile(const std::string& path)
{
    if (path.empty())
        return false;
    const QString file = QString::fromStdString(path);
    const QString mimeType = file.endsWith(".json") ? "application/json" : "text/plain";
    // xdg-open opens what the desktop has a handler for; without one it fails quietly in the
    // background, so the handler is looked up first.
    if (!XdgMimeApps::defaultApplication(mimeType).isEmpty() && openFile(path))
        return true;
    // Reached when the type has no handler or xdg-open could not be started. A JSON file without a
    // handler of its own thus still opens in the plain text editor.
    const QString editor = XdgMimeApps::defaultApplication("text/plain");
    if (editor.isEmpty())
        return false;
    QStringList command = XdgMimeApps::commandFor(editor, file);
    if (command.isEmpty())
        return false;
    // The command was checked for being empty above, as takeFirst() needs an element. What remains
    // are the arguments.
    const QString program = command.takeFirst();
    return startDetached(program, command);
}

// The desktop is a colon-separated list compared without regard to case, so "Custom:gnome" matches
// GNOME. An empty result means there is no known page for this pane or desktop.
QStringList XdgWorkspace::settingsCommand(platform::SettingsPane pane, const QString& currentDesktop)
{
    const QStringList desktops = currentDesktop.toUpper().split(':', Qt::SkipEmptyParts);
    if (desktops.contains("GNOME") || desktops.contains("UNITY") || desktops.contains("BUDGIE")) {
        if (pane == platform::SettingsPane::microphone)
            return {"gnome-control-center", "sound"};
        if (pane == platform::SettingsPane::accessibility)
            return {"gnome-control-center", "universal-access"};
        return {};
    }
    if (desktops.contains("KDE")) {
        if (pane == platform::SettingsPane::microphone)
            return {"systemsettings", "kcm_pulseaudio"};
        if (pane == platform::SettingsPane::accessibility)
            return {"systemsettings", "kcm_access"};
        return {};
    }
    if (desktops.contains("XFCE")) {
        if (pane == platform::SettingsPane::microphone)
            return {"pavucontrol"};
        if (pane == platform::SettingsPane::accessibility)
            return {"xfce4-accessibility-settings"};
    }
    return {};
}

bool XdgWorkspace::canOpenSettingsPane(platform::SettingsPane pane)
{
    // Uses the same table and variable as openSettingsPane(), so both settle on the same program.
    const QStringList command = settingsCommand(pane, qEnvironmentVariable("XDG_CURRENT_DESKTOP"));
    return !command.isEmpty() && !QStandardPaths::findExecutable(command.first()).isEmpty();
}

bool XdgWorkspace::openSettingsPane(platform::SettingsPane pane)
{
    QStringList command = settingsCommand(pane, qEnvironmentVariable("XDG_CURRENT_DESKTOP"));
    if (command.isEmpty())
        return false;
    const QString program = command.takeFirst();
    return startDetached(program, command);
}

} // namespace velmora::linux_backend
