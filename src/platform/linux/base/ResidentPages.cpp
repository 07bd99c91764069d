/*
 * Asks the kernel to page out chosen file mappings, whose pages are read back from the file when
 * next touched. `pageOutFileMappings` walks a listing in the format of /proc/self/maps, which must
 * describe this process because `madvise` acts on its own addresses, and lets `which` pick the
 * files; `isQuickLibrary` fits that parameter.
 */
#include "platform/linux/base/ResidentPages.h"

#include <sys/mman.h>

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace velmora::linux_backend {

PagedOut pageOutFileMappings(const std::function<bool(std::string_view file)>& which,
                             const std::string& mapsFile)
{
    PagedOut result;
#ifdef MADV_PAGEOUT
    std::ifstream maps(mapsFile);
    std::string line;
    while (std::getline(maps, line)) {
        // start-end perms offset dev inode [path]
        std::istringstream fields(line);
        std::string range, perms, offset, device, inode, file;
        if (!(fields >> range >> perms >> offset >> device >> inode))
            continue;
        // Takes the rest of the line, so a path with spaces stays whole.
        std::getline(fields >> std::ws, file);
        // Lets `r-xp` of a library through; skips `rw-p`, mappings without a path and names such
        // as [heap].
        if (file.empty() || file.front() != '/' || perms.size() < 2 || perms[1] == 'w')
            continue;
        if (!which(file))
            continue;
        std::uintptr_t start = 0, end = 0;
        if (std::sscanf(range.c_str(), "%" SCNxPTR "-%" SCNxPTR, &start, &end) != 2 || end <= start)
            continue;
        if (madvise(reinterpret_cast<void*>(start), end - start, MADV_PAGEOUT) != 0)
            continue; // an old kernel, or the mapping went away meanwhile
        ++result.mappings;
        // Counts the address range asked for, not the memory freed.
        result.bytes += end - start;
    }
#else
    (void)which;
    (void)mapsFile;
#endif
    return result;
}

bool isQuickLibrary(std::string_view file)
{
    const auto slash = file.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? file : file.substr(slash + 1);
    return name.starts_with("libQt6Quick") || name.starts_with("libQt6Qml") ||
           file.find("/qt6/qml/") != std::string_view::npos;
}

} // namespace velmora::linux_backend
