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
    bool openPrivacySettings(const std::string& anchor) override
    {
        openedPrivacyAnchors.push_back(anchor);
        return canOpenPrivacySettings(anchor);
    }

    bool openTextFile(const std::string& path) override { return openFile(path); }
    bool canOpenPrivacySettings(const std::string& anchor) override
    {
        return canOpen && !missingPanes.count(anchor);
    }

    bool canOpen = true;
    /// Anchors this desktop has no pane for.
    std::set<std::string> missingPanes;
    std::vector<std::string> openedFiles;
    std::vector<std::string> openedPrivacyAnchors;
};

} // namespace velmora::sim
