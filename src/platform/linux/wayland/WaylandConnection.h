#pragma once

#include <QObject>

#include <map>
#include <memory>
#include <optional>
#include <string>

struct wl_display;
struct wl_interface;
struct wl_registry;
struct wl_seat;
struct zwp_virtual_keyboard_manager_v1;
struct zwlr_data_control_manager_v1;
class QSocketNotifier;

namespace velmora::linux_backend {

/// Our own client connection to the Wayland compositor, next to Qt's (which stays on X11
/// through XWayland): the globals the paste and clipboard paths need, and its events
/// dispatched in the Qt loop. Main thread.
class WaylandConnection : public QObject {
    Q_OBJECT
public:
    /// Connects to the compositor named by WAYLAND_DISPLAY; nothing when there is none.
    static std::shared_ptr<WaylandConnection> connect();
    ~WaylandConnection() override;

    wl_display* display() const { return display_; }
    wl_seat* seat() const { return seat_; }
    /// Whether the seat has a keyboard (whose keymap is then the session's layout).
    bool seatHasKeyboard() const { return seatCapabilities_ & 2u; }
    zwp_virtual_keyboard_manager_v1* virtualKeyboardManager() const { return virtualKeyboardManager_; }
    zwlr_data_control_manager_v1* dataControlManager() const { return dataControlManager_; }
    /// The version of the data-control global we bound (2 and up carry the primary selection).
    uint32_t dataControlVersion() const { return dataControlVersion_; }

    /// Whether the compositor announced a global of this interface.
    bool offers(const std::string& interface) const { return globals_.count(interface) != 0; }

    /// Binds a further global the compositor announced, at most at `maxVersion`; nothing when it
    /// does not offer it. The caller owns the object (and must set its listener before the next
    /// dispatch).
    void* bind(const wl_interface* interface, uint32_t maxVersion);

    /// The keymap text the compositor hands its clients (the user's layouts), if the seat has a
    /// keyboard.
    std::optional<std::string> sessionKeymap();

    /// Sends what is queued and waits until the compositor has answered it all.
    bool roundtrip();
    /// The compositor ended the connection (a protocol error, e.g. a refused privileged global).
    bool broken() const;
    void flush();

private:
    explicit WaylandConnection(wl_display* display);
    static void global(void* data, wl_registry* registry, uint32_t name, const char* interface,
                       uint32_t version);
    static void globalRemove(void* data, wl_registry* registry, uint32_t name);
    void dispatch();

    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_seat* seat_ = nullptr;
    uint32_t seatCapabilities_ = 0;
    zwp_virtual_keyboard_manager_v1* virtualKeyboardManager_ = nullptr;
    zwlr_data_control_manager_v1* dataControlManager_ = nullptr;
    uint32_t dataControlVersion_ = 0;
    /// Every global announced: interface name -> (name, version).
    std::map<std::string, std::pair<uint32_t, uint32_t>> globals_;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace velmora::linux_backend
