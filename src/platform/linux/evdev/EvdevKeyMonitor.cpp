/*
 * Reads key events straight from the keyboards' device nodes and hands them to the registered
 * handlers. A scan of the folder, and later inotify events, lead to an attempt to open each event
 * node; those that prove to be keyboards become sources with a socket notifier, which needs a
 * running Qt event loop. Bytes from a source are cut into whole events, turned into core key
 * events by one translator shared by all sources, and passed to the monitors whose mask fits. The
 * access state is worked out again after each scan, folder change or lost source.
 */
#include "platform/linux/evdev/EvdevKeyMonitor.h"

#include <QSocketNotifier>

#include <libevdev/libevdev.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace velmora::linux_backend {

namespace {

bool isEventNode(const char* name)
{
    return std::strncmp(name, "event", 5) == 0;
}

} // namespace

EvdevKeyMonitor::EvdevKeyMonitor(std::string directory, std::string ignoredName, QObject* parent)
    : QObject(parent), directory_(std::move(directory)), ignoredName_(std::move(ignoredName))
{
}

EvdevKeyMonitor::~EvdevKeyMonitor()
{
    // closeSource erases the entry it is given, so the loop takes the first one afresh each time
    // instead of holding an iterator.
    while (!sources_.empty())
        closeSource(sources_.begin()->first);
    delete inotifyNotifier_;
    if (inotify_ >= 0)
        close(inotify_);
}

EvdevKeyMonitor::Access EvdevKeyMonitor::start()
{
    // A folder that cannot be opened is no error here: no source is added and the access state
    // tells the caller.
    if (DIR* folder = opendir(directory_.c_str())) {
        while (dirent* entry = readdir(folder))
            if (isEventNode(entry->d_name))
                tryOpen(directory_ + "/" + entry->d_name);
        closedir(folder);
    }
    watchFolder();
    updateAccess();
    return access_;
}

void EvdevKeyMonitor::tryOpen(const std::string& path)
{
    // One new node can bring both a create and an attribute event. Opening it twice would deliver
    // its keys twice.
    if (pathOf_.count(path))
        return;
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Only a permission error shows that a device is there but closed to us; a node that
        // vanished before the open leaves both flags as they were.
        sawDevice_ = sawDevice_ || errno == EACCES || errno == EPERM;
        sawDenied_ = sawDenied_ || errno == EACCES || errno == EPERM;
        return;
    }
    sawDevice_ = true;
    libevdev* device = nullptr;
    if (libevdev_new_from_fd(fd, &device) != 0) {
        close(fd);
        return;
    }
    // A keyboard has letters; power buttons, mice and lid switches have keys but no letters.
    const bool keyboard =
        libevdev_has_event_code(device, EV_KEY, KEY_A) && libevdev_has_event_code(device, EV_KEY, KEY_SPACE);
    // The name is copied because libevdev owns the string and frees it with the device. Freeing
    // the device leaves the descriptor open for the reads to come.
    const std::string name = libevdev_get_name(device) ? libevdev_get_name(device) : "";
    libevdev_free(device);
    if (!keyboard || (!ignoredName_.empty() && name == ignoredName_)) {
        close(fd);
        return;
    }
    pathOf_[path] = fd;
    addSource(fd, name);
}

void EvdevKeyMonitor::addSource(int fd, const std::string& name)
{
    Source source;
    source.fd = fd;
    source.name = name;
    source.notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    // The lambda keeps the descriptor and not the Source, which is moved into the map on the next
    // line; readFrom looks it up again.
    connect(source.notifier, &QSocketNotifier::activated, this, [this, fd] { readFrom(fd); });
    sources_[fd] = std::move(source);
}

void EvdevKeyMonitor::readFrom(int fd)
{
    auto found = sources_.find(fd);
    if (found == sources_.end())
        return;
    char buffer[64 * sizeof(input_event)];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && errno == EAGAIN)
            return;
        // Order matters: the source must be out of the map before updateAccess counts what is
        // left. The translator is shared, so modifiers held on other keyboards are forgotten as
        // well.
        if (got <= 0) {
            // Unplugged (ENODEV) or the writer closed its end: what it held is let go.
            closeSource(fd);
            translator_.reset();
            updateAccess();
            return;
        }
        // A read may end inside an event, so bytes gather here until one is whole. With 24-byte
        // events and 60 bytes gathered, two are translated, used ends at 48 and 12 bytes wait for
        // the next read.
        std::string& bytes = sources_[fd].partial;
        bytes.append(buffer, static_cast<std::size_t>(got));
        std::size_t used = 0;
        for (; used + sizeof(input_event) <= bytes.size(); used += sizeof(input_event)) {
            input_event event;
            // Copied out because the string's bytes need not be aligned for an input_event.
            std::memcpy(&event, bytes.data() + used, sizeof(event));
            const auto key = translator_.translate(event);
            if (!key)
                continue;
            const std::uint64_t mask = key->type == platform::KeyEvent::Type::flagsChanged
                                           ? platform::kFlagsChangedMask
                                           : platform::kKeyDownMask;
            // A handler may add or remove monitors: call those that were there when the key came.
            std::vector<std::function<void(const platform::KeyEvent&)>> handlers;
            for (const auto& [token, entry] : monitors_)
                if (entry.first & mask)
                    handlers.push_back(entry.second);
            for (const auto& handler : handlers)
                handler(*key);
            // The reference to the partial bytes points into the source. If a handler's work led
            // to this source being closed, neither may be touched again.
            if (!sources_.count(fd))
                return;
        }
        sources_[fd].partial.erase(0, used);
    }
}

// The notifier goes before the descriptor is closed, so Qt never watches a number the system may
// hand out again. Dropping the path lets tryOpen take the same node name when a keyboard is
// plugged in again; a source added directly by descriptor has no path.
void EvdevKeyMonitor::closeSource(int fd)
{
    auto found = sources_.find(fd);
    if (found == sources_.end())
        return;
    delete found->second.notifier;
    close(fd);
    sources_.erase(found);
    for (auto it = pathOf_.begin(); it != pathOf_.end(); ++it) {
        if (it->second == fd) {
            pathOf_.erase(it);
            break;
        }
    }
}

// When the watch cannot be set, inotify_ stays -1: the keyboards already found keep working, and
// another start() tries again.
void EvdevKeyMonitor::watchFolder()
{
    if (inotify_ >= 0)
        return;
    inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_ < 0)
        return;
    // udev creates the node, then sets its group and mode: both are worth another try.
    if (inotify_add_watch(inotify_, directory_.c_str(), IN_CREATE | IN_ATTRIB) < 0) {
        close(inotify_);
        inotify_ = -1;
        return;
    }
    inotifyNotifier_ = new QSocketNotifier(inotify_, QSocketNotifier::Read, this);
    connect(inotifyNotifier_, &QSocketNotifier::activated, this, [this] { onFolderChanged(); });
}

void EvdevKeyMonitor::onFolderChanged()
{
    // Aligned because the records are read in place through a cast pointer.
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t got = read(inotify_, buffer, sizeof(buffer));
        if (got <= 0)
            break;
        for (ssize_t offset = 0; offset < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            if (event->len > 0 && isEventNode(event->name))
                tryOpen(directory_ + "/" + event->name);
            // Records differ in length: a 16-byte header with a 16-byte name field puts the next
            // one 32 bytes on.
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    updateAccess();
}

void EvdevKeyMonitor::updateAccess()
{
    const Access before = access_;
    // One readable keyboard is enough for granted, even when other nodes were refused. The signal
    // comes on a change only, which can be during start(), before it returns.
    access_ = !sources_.empty() ? Access::granted : sawDenied_ ? Access::denied : Access::noDevices;
    if (access_ != before)
        emit accessChanged();
}

std::optional<platform::MonitorToken>
EvdevKeyMonitor::addGlobalMonitor(std::uint64_t mask, std::function<void(const platform::KeyEvent&)> handler)
{
    const platform::MonitorToken token = nextToken_++;
    monitors_[token] = {mask, std::move(handler)};
    return token;
}

std::optional<platform::MonitorToken>
EvdevKeyMonitor::addLocalMonitor(std::uint64_t,
                                 std::function<std::optional<platform::KeyEvent>(const platform::KeyEvent&)>)
{
    // The handler is dropped and the token stands for no entry, so removing it later does nothing.
    return nextToken_++;
}

void EvdevKeyMonitor::removeMonitor(platform::MonitorToken token)
{
    monitors_.erase(token);
}

} // namespace velmora::linux_backend
