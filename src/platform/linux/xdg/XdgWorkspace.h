#pragma once

#include "platform/Workspace.h"

#include <QStringList>

namespace velmora::linux_backend {

/// Opens files with xdg-open and the privacy anchors with the desktop's own settings panel
/// where the running desktop has one. Programs are started detached with their arguments
/// passed as a list, never through a shell.
class XdgWorkspace : public platform::Workspace {
public:
    bool openFile(const std::string& path) override;
    bool openSettingsPane(platform::SettingsPane pane) override;
    bool canOpenSettingsPane(platform::SettingsPane pane) override;
    /// xdg-open when the desktop has an application for the file's type, else the default
    /// text editor started directly.
    bool openTextFile(const std::string& path) override;

    /// The command line for an anchor on a desktop (XDG_CURRENT_DESKTOP); empty when the
    /// desktop has no such panel.
    static QStringList settingsCommand(platform::SettingsPane pane, const QString& currentDesktop);

protected:
    virtual bool startDetached(const QString& program, const QStringList& arguments);
};

} // namespace velmora::linux_backend
