/*
 * Makes a uniquely named folder on construction and deletes its tree on destruction, reopening
 * directories first so that their entries can be removed.
 */
#include "platform/sim/SimPaths.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace velmora::sim {

namespace {

std::string makeTemporaryFolder()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/velmora-paths-XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable, null-terminated buffer.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!::mkdtemp(name.data()))
        throw std::system_error(errno, std::generic_category(), "SimPaths: mkdtemp " + pattern);
    return name.data();
}

} // namespace

SimPaths::SimPaths() : root_(makeTemporaryFolder()), applicationSupport_(root_ + "/Application Support") {}

SimPaths::~SimPaths()
{
    // A test may have taken permissions away inside; give them back so the folder can go.
    namespace fs = std::filesystem;
    // The error_code overloads keep filesystem failures from throwing out of the destructor.
    std::error_code ignored;
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::recursive_directory_iterator it(root_, ignored);
    while (!ignored && it != fs::recursive_directory_iterator()) {
        // Rights are added before the iterator steps into the directory. Symlinks are skipped
        // because the change would land on their target, perhaps outside the root.
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        // One failed permission change must not end the walk.
        ignored.clear();
        it.increment(ignored);
    }
    fs::remove_all(root_, ignored);
}

} // namespace velmora::sim
