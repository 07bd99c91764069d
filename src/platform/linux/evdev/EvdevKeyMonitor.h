#pragma once

#include "platform/KeyMonitor.h"
#include "platform/linux/evdev/EvdevKeyTranslator.h"

#include <QObject>

#include <map>
#include <memory>
#include <string>
#include <vector>

class QSocketNotifier;

namespace velmora::linux_backend {

/// The keyboard as the input devices report it (`/dev/input/event*`), for sessions where no
/// display server tells us about keys of other applications (Wayland). Needs read access to
/// the devices — on Linux that is what "Input Monitoring" means: membership of the `input`
/// group. Keyboards plugged in later are picked up (inotify on the folder, including the
/// permission change udev makes right after creating a node). Only observes, never grabs.
/// Main thread.
class EvdevKeyMonitor : public QObject, public platform::KeyMonitor {
    Q_OBJECT
public:
    enum class Access {
        granted,   ///< at least one keyboard is readable
        denied,    ///< keyboards exist but we may not read them
        noDevices, ///< no input devices at all (a virtual machine or container)
    };

    /// `ignoredName`: our own virtual keyboard, whose keys are the paste chord, not the user's.
    explicit EvdevKeyMonitor(std::string directory = "/dev/input", std::string ignoredName = {},
                             QObject* parent = nullptr);
    ~EvdevKeyMonitor() override;

    /// Opens every readable keyboard and watches the folder for new ones.
    Access start();
    Access access() const { return access_; }
    std::size_t keyboardCount() const { return sources_.size(); }
    /// Reads `struct input_event` records from an open descriptor (a device node, or a pipe
    /// standing in for one); takes ownership of it.
    void addSource(int fd, const std::string& name);

    std::optional<platform::MonitorToken>
    addGlobalMonitor(std::uint64_t mask, std::function<void(const platform::KeyEvent&)> handler) override;
    /// Our own windows' keys come through the devices too: a local monitor would report them twice.
    std::optional<platform::MonitorToken> addLocalMonitor(
        std::uint64_t mask,
        std::function<std::optional<platform::KeyEvent>(const platform::KeyEvent&)> handler) override;
    void removeMonitor(platform::MonitorToken token) override;

signals:
    /// Read access appeared or went away (a keyboard plugged in, the group granted).
    void accessChanged();

private:
    struct Source {
        int fd = -1;
        std::string name;
        QSocketNotifier* notifier = nullptr;
        std::string partial; ///< bytes of an event not yet complete
    };
    void tryOpen(const std::string& path);
    void readFrom(int fd);
    void closeSource(int fd);
    void watchFolder();
    void onFolderChanged();
    void updateAccess();

    std::string directory_;
    std::string ignoredName_;
    std::map<int, Source> sources_;
    std::map<std::string, int> pathOf_; ///< device path → descriptor
    int inotify_ = -1;
    QSocketNotifier* inotifyNotifier_ = nullptr;
    bool sawDenied_ = false;
    bool sawDevice_ = false;
    Access access_ = Access::noDevices;
    EvdevKeyTranslator translator_;
    std::map<platform::MonitorToken, std::pair<std::uint64_t, std::function<void(const platform::KeyEvent&)>>>
        monitors_;
    platform::MonitorToken nextToken_ = 1;
};

} // namespace velmora::linux_backend
