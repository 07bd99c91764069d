#include "config/AppConfig.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <variant>
#include <vector>

// The file side of the settings: where the file lives, reading it, replacing it atomically.

namespace velmora {

namespace {

const char* const kUnreadable = "config.json не читается: ";

platform::PlatformError systemError(int code)
{
    return {"POSIX", code, std::generic_category().message(code)};
}

// Where the settings really are. config.json may be a link the user made (into a folder of
// dotfiles, say): it is read and written through, and the file it names is the one replaced, in
// its own folder, so the link stays. A link that names nothing is the user's too: it is reported,
// never replaced by a file of ours.
struct Location {
    std::string folder;
    std::string path;
    std::optional<platform::PlatformError> failure;
};

Location locate(const std::string& folder, const std::string& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
        return {folder, path, std::nullopt};
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) {
        const int code = errno;
        if (code != ENOENT)
            return {folder, path, systemError(code)};
        std::string named(PATH_MAX, '\0');
        const ssize_t length = ::readlink(path.c_str(), named.data(), named.size());
        named.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
        return {folder, path,
                platform::PlatformError{"POSIX", ENOENT, "ссылка ведёт на несуществующий файл " + named}};
    }
    const std::filesystem::path resolved(real);
    std::free(real);
    return {resolved.parent_path().string(), resolved.string(), std::nullopt};
}

// Owner only, for a regular file at `path` and nothing else: a link in its place (a race, a
// user's doing) is not followed, so no file elsewhere changes its mode.
void restrictToOwner(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
        (void)::fchmod(fd, 0600);
    ::close(fd);
}

enum class ReadStatus { ok, missing, failed };

struct ReadOutcome {
    ReadStatus status = ReadStatus::ok;
    std::string bytes;
    std::string reason;
    int code = 0;
};

ReadOutcome readWholeFile(const std::string& path)
{
    // O_NONBLOCK keeps a FIFO in the file's place from hanging the start-up.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const int code = errno;
        if (code == ENOENT)
            return {ReadStatus::missing, {}, {}};
        return {ReadStatus::failed, {}, systemError(code).description, code};
    }
    ReadOutcome outcome;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int code = errno;
        outcome = {ReadStatus::failed, {}, systemError(code).description, code};
    } else if (S_ISDIR(info.st_mode)) {
        outcome = {ReadStatus::failed, {}, systemError(EISDIR).description, EISDIR};
    } else if (!S_ISREG(info.st_mode)) {
        outcome = {ReadStatus::failed, {}, "это не обычный файл", EINVAL};
    } else {
        char buffer[16384];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got > 0) {
                outcome.bytes.append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0) {
                break;
            } else if (errno != EINTR) {
                const int code = errno;
                outcome = {ReadStatus::failed, {}, systemError(code).description, code};
                break;
            }
        }
    }
    ::close(fd);
    return outcome;
}

std::optional<platform::PlatformError> writeAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        if (wrote < 0) {
            if (errno == EINTR)
                continue;
            return systemError(errno);
        }
        done += static_cast<std::size_t>(wrote);
    }
    return std::nullopt;
}

// A reader (the user's editor, our own next load) sees either the old file or the new one,
// never a partial one: the text goes to a temporary file beside it, reaches the disk, and is
// renamed over the old one. mkostemp creates the file as 0600, so the key is never readable
// by others, not even for a moment.
std::optional<platform::PlatformError> replaceAtomically(const std::string& folder, const std::string& path,
                                                         const std::string& text)
{
    std::string pattern = folder + "/." + std::filesystem::path(path).filename().string() + ".XXXXXX";
    std::vector<char> temporary(pattern.begin(), pattern.end());
    temporary.push_back('\0');
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return systemError(errno);

    // mkostemp's 0600 is still cut by the umask; the file must end up readable by its owner.
    (void)::fchmod(fd, 0600);
    auto failure = writeAll(fd, text);
    if (!failure && ::fsync(fd) != 0)
        failure = systemError(errno);
    if (::close(fd) != 0 && !failure)
        failure = systemError(errno);
    if (!failure && ::rename(temporary.data(), path.c_str()) != 0)
        failure = systemError(errno);
    if (failure) {
        ::unlink(temporary.data());
        return failure;
    }

    // The rename itself reaches the disk with the folder; if that fails the file is still whole.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return std::nullopt;
}

// "config.json.bak-20261216-130702" in local time; a later number when that name is taken, so
// that two moves within one second keep both files.
std::variant<std::string, platform::PlatformError> moveAside(const std::string& path)
{
    char stamp[32] = "";
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (::localtime_r(&now, &local))
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string base = path + ".bak-" + stamp;
    for (int attempt = 1; attempt < 100; ++attempt) {
        const std::string target = attempt == 1 ? base : base + "-" + std::to_string(attempt);
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
            // It may hold the access key: owner only.
            restrictToOwner(target);
            return target;
        }
        if (errno == EINVAL) {
            // A file system without the no-replace flag: look first, then rename.
            struct stat taken {};
            if (::lstat(target.c_str(), &taken) == 0)
                continue;
            if (::rename(path.c_str(), target.c_str()) == 0) {
                restrictToOwner(target);
                return target;
            }
        }
        if (errno != EEXIST)
            return systemError(errno);
    }
    return systemError(EEXIST);
}

} // namespace

std::string AppConfig::folderPath(platform::Paths& paths)
{
    return paths.applicationSupportDirectory() + "/KivoDictation";
}

std::string AppConfig::filePath(platform::Paths& paths)
{
    return folderPath(paths) + "/config.json";
}

AppConfig::Loaded AppConfig::load(platform::Paths& paths)
{
    const Location location = locate(folderPath(paths), filePath(paths));
    if (location.failure)
        return {AppConfig{}, kUnreadable + location.failure->description};
    const ReadOutcome read = readWholeFile(location.path);
    switch (read.status) {
    case ReadStatus::missing:
        // First start: the file appears with the defaults so the user has something to edit.
        (void)AppConfig{}.save(paths);
        return {AppConfig{}, std::nullopt};
    case ReadStatus::failed:
        // Something is there that we cannot read; it is the user's, so it is not replaced.
        return {AppConfig{}, kUnreadable + read.reason};
    case ReadStatus::ok:
        break;
    }
    auto decoded = decode(read.bytes);
    if (auto* error = std::get_if<Error>(&decoded))
        return {AppConfig{}, kUnreadable + error->description()};
    return {std::get<AppConfig>(std::move(decoded)), std::nullopt};
}

std::optional<Error> AppConfig::save(platform::Paths& paths) const
{
    return saveAt(paths, std::nullopt);
}

// `where`, when given, is where config.json led before its file was moved aside: a link then
// names nothing for a moment, and the new file goes where the old one was.
std::optional<Error> AppConfig::saveAt(platform::Paths& paths, const std::optional<std::string>& where) const
{
    const std::string folder = folderPath(paths);
    std::error_code created;
    std::filesystem::create_directories(folder, created);
    if (created)
        return Error(systemError(created.value()));

    auto text = encode();
    if (auto* error = std::get_if<Error>(&text))
        return *error;
    Location location = locate(folder, filePath(paths));
    if (where)
        location = {std::filesystem::path(*where).parent_path().string(), *where, std::nullopt};
    if (location.failure)
        return Error(*location.failure);
    if (auto failure = replaceAtomically(location.folder, location.path, std::get<std::string>(text)))
        return Error(*failure);
    return std::nullopt;
}

AppConfig::Saved AppConfig::saveKeeping(platform::Paths& paths, bool lastLoadFailed) const
{
    Saved saved;
    const Location location = locate(folderPath(paths), filePath(paths));
    if (location.failure) {
        saved.error = Error(*location.failure);
        return saved;
    }
    const std::string& path = location.path;
    const ReadOutcome read = readWholeFile(path);
    if (read.status == ReadStatus::failed) {
        // We cannot even read it, so we cannot keep a copy: the file stays, the save fails.
        saved.error = Error(platform::PlatformError{"POSIX", read.code, read.reason});
        return saved;
    }
    if (read.status == ReadStatus::ok &&
        (lastLoadFailed || std::holds_alternative<Error>(decode(read.bytes)))) {
        auto moved = moveAside(path);
        if (auto* failure = std::get_if<platform::PlatformError>(&moved)) {
            saved.error = Error(*failure);
            return saved;
        }
        saved.movedAside = std::get<std::string>(std::move(moved));
    }
    saved.error = saveAt(paths, saved.movedAside ? std::optional<std::string>(path) : std::nullopt);
    return saved;
}

} // namespace velmora
