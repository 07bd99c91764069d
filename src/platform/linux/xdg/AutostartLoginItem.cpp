/*
 * Turns launch at login on and off by writing or deleting one desktop entry, and reports the state
 * by reading that entry back. No state is cached: status(), registerItem() and unregisterItem()
 * each ask entryPath() for the location, so the file on disk alone decides the answer. The stored
 * executable path matters only when the entry is written.
 */
#include "platform/linux/xdg/AutostartLoginItem.h"

#include "platform/linux/xdg/XdgPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>

namespace velmora::linux_backend {

namespace {

constexpr const char* kDomain = "velmora.autostart";

platform::PlatformError failure(int code, const QString& what, const QString& path)
{
    return {kDomain, code, QString("%1 %2").arg(what, path).toStdString()};
}

} // namespace

AutostartLoginItem::AutostartLoginItem(std::string executable) : executable_(std::move(executable)) {}

std::string AutostartLoginItem::entryPath()
{
    return XdgPaths::configHome() + "/autostart/velmora.desktop";
}

std::string AutostartLoginItem::entryText(const std::string& executable)
{
    // Exec quoting of desktop entries: wrap in double quotes, escape \ " ` $ inside.
    std::string quoted = "\"";
    for (char c : executable) {
        // The path /opt/a$b comes out as "/opt/a\$b", quotes included.
        if (c == '\\' || c == '"' || c == '`' || c == '$')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Velmora\n"
           "Comment=Диктовка по нажатию клавиши\n"
           "Exec=" +
           quoted +
           "\n"
           "Icon=velmora\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

// Returns 1 for on and 0 for off. The file alone is not enough: either switch-off key turns the
// result to 0, while an entry with neither key counts as on through the defaults below.
int AutostartLoginItem::status()
{
    const QString path = QString::fromStdString(entryPath());
    if (!QFileInfo(path).isFile())
        return 0;
    // An entry the user switched off in the desktop's own dialog says Hidden=true.
    QSettings entry(path, QSettings::IniFormat);
    const bool hidden = entry.value("Desktop Entry/Hidden", false).toBool();
    const bool gnomeOff = !entry.value("Desktop Entry/X-GNOME-Autostart-enabled", true).toBool();
    return hidden || gnomeOff ? 0 : 1;
}

std::optional<platform::PlatformError> AutostartLoginItem::registerItem()
{
    const QString path = QString::fromStdString(entryPath());
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return failure(1, "не удалось создать папку для", path);
    // QSaveFile writes to a temporary file and renames it in commit(), so a failure leaves an
    // earlier entry whole. A failed write() also makes commit() return false, which is why only
    // commit() is checked.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return failure(2, "не удалось записать", path);
    file.write(QByteArray::fromStdString(entryText(executable_)));
    if (!file.commit())
        return failure(2, "не удалось записать", path);
    return std::nullopt;
}

std::optional<platform::PlatformError> AutostartLoginItem::unregisterItem()
{
    const QString path = QString::fromStdString(entryPath());
    // An entry that is already gone counts as success, so calling this twice is harmless.
    if (QFileInfo::exists(path) && !QFile::remove(path))
        return failure(3, "не удалось удалить", path);
    return std::nullopt;
}

} // namespace velmora::linux_backend
