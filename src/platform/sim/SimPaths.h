#pragma once

#include "platform/Paths.h"

#include <string>

namespace velmora::sim {

/// Paths inside a fresh temporary folder (under $TMPDIR or /tmp) that is created with the object
/// and removed, with everything in it, when the object goes. Tests never reach the user's own
/// folders through it.
class SimPaths : public platform::Paths {
public:
    SimPaths();
    ~SimPaths() override;
    SimPaths(const SimPaths&) = delete;
    SimPaths& operator=(const SimPaths&) = delete;

    /// "<root>/Application Support" by default; it does not exist until something creates it.
    std::string applicationSupportDirectory() override { return applicationSupport_; }

    /// The temporary folder itself.
    const std::string& root() const { return root_; }
    /// Points the application-support folder elsewhere, e.g. at a path that cannot be created.
    void setApplicationSupportDirectory(std::string path) { applicationSupport_ = std::move(path); }

private:
    std::string root_;
    std::string applicationSupport_;
};

} // namespace velmora::sim
