#pragma once

#include "platform/Workspace.h"

#include <set>
#include <string>
#include <vector>

namespace velmora::sim {

/// Records what was opened; `canOpen` false makes every request fail (after recording it).
class SimWorkspace : public platform::Workspace {
public:
    bool openFile(const std::string& path) override
    {
        openedFiles.push_back(path);
        return canOpen;
    }
    bool openSettingsPane(platform::SettingsPane pane) override
    {
        openedPanes.push_back(pane);
        return canOpenSettingsPane(pane);
    }

    bool openTextFile(const std::string& path) override { return openFile(path); }
    bool canOpenSettingsPane(platform::SettingsPane pane) override
    {
        return canOpen && !missingPanes.count(pane);
    }

    bool canOpen = true;
    /// Panes this desktop does not have.
    std::set<platform::SettingsPane> missingPanes;
    std::vector<std::string> openedFiles;
    std::vector<platform::SettingsPane> openedPanes;
};

} // namespace velmora::sim
