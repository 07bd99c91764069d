#pragma once

// Library code that only a rarely opened window uses stays mapped for the life of the process,
// and every page of it it once touched counts as ours. Once the window is gone we ask the kernel
// to reclaim those pages; they come back from the page cache or the disk if the window opens again.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace velmora::linux_backend {

struct PagedOut {
    std::size_t mappings = 0; ///< mappings the kernel was asked to reclaim
    std::size_t bytes = 0;    ///< their length in bytes (resident or not)
};

/// Asks the kernel to reclaim the pages of this process's read-only file mappings whose file
/// `which` accepts. Writable mappings are left alone: their pages may hold our own changes.
/// A kernel without the request (before 5.4) reclaims nothing and none is counted.
PagedOut pageOutFileMappings(const std::function<bool(std::string_view file)>& which,
                             const std::string& mapsFile = "/proc/self/maps");

/// True for the files of Qt Quick and QML: the setup window's libraries and their plugins.
bool isQuickLibrary(std::string_view file);

} // namespace velmora::linux_backend
