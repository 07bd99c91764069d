#pragma once

#include <QString>
#include <QStringList>

namespace velmora::linux_backend {

/// The desktop's choice of application for a file type, read as the XDG desktops
/// keep it (mimeapps.list, then the installed applications' cache),
/// without starting any program to ask.
class XdgMimeApps {
public:
    /// The desktop entry id ("org.gnome.TextEditor.desktop") of the default application for
    /// `mimeType`, or empty when there is none.
    static QString defaultApplication(const QString& mimeType);
    /// The command that opens `file` with the desktop entry `desktopId` (its Exec line with the
    /// file put in place of the field code), or empty when the entry is missing or unusable.
    static QStringList commandFor(const QString& desktopId, const QString& file);

    /// Folders searched for mimeapps.list, most important first.
    static QStringList configFolders();
    /// Folders holding "applications/", most important first.
    static QStringList dataFolders();
};

} // namespace velmora::linux_backend
