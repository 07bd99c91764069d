/*
 * Finds the application for a MIME type and builds its command line purely by reading desktop
 * files. defaultApplication() goes through the lists in order of importance and accepts an id only
 * if desktopFile() finds its entry; commandFor() looks that entry up again and turns its Exec line
 * into a program and arguments. Nothing is kept between calls, so a change on disk or in the
 * environment shows at the next call.
 */
#include "platform/linux/xdg/XdgMimeApps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTextStream>

namespace velmora::linux_backend {

namespace {

// The fallback is for an unset or empty variable only: one that holds nothing but relative paths
// gives an empty list. "/a::b" gives just "/a".
QStringList pathList(const char* variable, const QString& fallback)
{
    const QString value = qEnvironmentVariable(variable);
    QStringList out;
    for (const QString& path : (value.isEmpty() ? fallback : value).split(':', Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(path))
            out << path;
    return out;
}

// The value of `key` in one [group] of a desktop-entry-like file, as written.
QString rawValue(const QString& file, const QString& group, const QString& key)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QTextStream stream(&in);
    bool inGroup = false;
    while (!stream.atEnd()) {
        const QString line = stream.readLine().trimmed();
        if (line.startsWith('[')) {
            // Every header line decides anew whether the wanted group is open, so a key of the
            // same name in another group is not picked up.
            inGroup = line == '[' + group + ']';
            continue;
        }
        if (!inGroup)
            continue;
        // The split is at the first "=", so "Exec=env A=b app" gives "env A=b app". The key must
        // match exactly and the first match wins.
        const qsizetype equals = line.indexOf('=');
        if (equals > 0 && line.left(equals).trimmed() == key)
            return line.mid(equals + 1).trimmed();
    }
    return {};
}

// The entries listed for `mimeType` in one [group], in order.
QStringList entries(const QString& file, const QString& group, const QString& mimeType)
{
    // A missing file, group or key gives an empty list, so callers simply move on to the next
    // file.
    return rawValue(file, group, mimeType).split(';', Qt::SkipEmptyParts);
}

QString desktopFile(const QString& desktopId)
{
    // "vendor-app.desktop" may live as applications/vendor/app.desktop.
    QStringList candidates{desktopId};
    QString nested = desktopId;
    // Each candidate turns one dash into a slash: "a-b-c.desktop" adds "a/b-c.desktop" and
    // "a-b/c.desktop".
    for (qsizetype dash = nested.indexOf('-'); dash > 0; dash = nested.indexOf('-', dash + 1)) {
        QString path = nested;
        path[dash] = '/';
        candidates << path;
    }
    // Folders form the outer loop, so a more important folder wins whichever spelling matches
    // there.
    for (const QString& folder : XdgMimeApps::dataFolders())
        for (const QString& candidate : candidates) {
            const QString path = folder + "/applications/" + candidate;
            if (QFileInfo(path).isFile())
                return path;
        }
    return {};
}

} // namespace

QStringList XdgMimeApps::configFolders()
{
    QStringList folders = pathList("XDG_CONFIG_HOME", QDir::homePath() + "/.config");
    folders += pathList("XDG_CONFIG_DIRS", "/etc/xdg");
    return folders;
}

QStringList XdgMimeApps::dataFolders()
{
    QStringList folders = pathList("XDG_DATA_HOME", QDir::homePath() + "/.local/share");
    folders += pathList("XDG_DATA_DIRS", "/usr/local/share:/usr/share");
    return folders;
}

QString XdgMimeApps::defaultApplication(const QString& mimeType)
{
    QStringList lists;
    for (const QString& folder : configFolders())
        lists << folder + "/mimeapps.list";
    for (const QString& folder : dataFolders())
        lists << folder + "/applications/mimeapps.list";
    // Ids whose entry is no longer installed are skipped, and the next id or list gets its turn.
    for (const QString& list : lists)
        for (const QString& id : entries(list, "Default Applications", mimeType))
            if (!desktopFile(id).isEmpty())
                return id;
    // No choice made: any installed application that says it handles the type.
    for (const QString& folder : dataFolders())
        for (const QString& id : entries(folder + "/applications/mimeinfo.cache", "MIME Cache", mimeType))
            if (!desktopFile(id).isEmpty())
                return id;
    return {};
}

QStringList XdgMimeApps::commandFor(const QString& desktopId, const QString& file)
{
    const QString path = desktopFile(desktopId);
    if (path.isEmpty())
        return {};
    const QString exec = rawValue(path, "Desktop Entry", "Exec");
    // A terminal editor needs a terminal we would have to guess: not ours to start.
    if (exec.isEmpty() || rawValue(path, "Desktop Entry", "Terminal") == "true")
        return {};
    QStringList command;
    bool placed = false;
    // The line is split before the file goes in, so a path with spaces stays one argument: "editor
    // --new %U" with "/a b.txt" gives "editor", "--new", "/a b.txt".
    for (QString argument : QProcess::splitCommand(exec)) {
        if (argument == "%f" || argument == "%F" || argument == "%u" || argument == "%U") {
            command << file;
            placed = true;
            continue;
        }
        // Other field codes (%i, %c, %k …) stand for nothing we need to pass.
        if (argument.size() == 2 && argument.startsWith('%') && argument != "%%")
            continue;
        command << argument.replace("%%", "%");
    }
    // Checked before the file is appended: if the Exec line held only dropped codes, the file
    // itself would become the program.
    if (command.isEmpty())
        return {};
    if (!placed)
        command << file;
    return command;
}

} // namespace velmora::linux_backend
