/*
 * Keeps a Wayland client connection of its own and binds the seat, virtual-keyboard and
 * data-control globals as the registry announces them. The announced names and versions are stored
 * by interface, so bind() can fetch further globals later. Events reach the listeners in two ways:
 * from the Qt loop through the socket notifier and dispatch(), and synchronously inside
 * roundtrip(). Code that calls roundtrip(), sessionKeymap() included, must therefore expect
 * listeners to run and members to change before it returns.
 */
#include "platform/linux/wayland/WaylandConnection.h"

#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <QSocketNotifier>
#include <wayland-client.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace velmora::linux_backend {

std::shared_ptr<WaylandConnection> WaylandConnection::connect()
{
    wl_display* display = wl_display_connect(nullptr);
    if (!display)
        return nullptr;
    // Built with new because make_shared cannot reach the private constructor.
    std::shared_ptr<WaylandConnection> connection(new WaylandConnection(display));
    // Two turns: the globals, then what binding them sent back (the seat's capabilities).
    connection->roundtrip();
    connection->roundtrip();
    // A non-null result says only that the socket opened; a manager the compositor did not
    // announce stays null.
    return connection;
}

WaylandConnection::WaylandConnection(wl_display* display) : display_(display)
{
    // Static because libwayland stores the pointer to the listener, not a copy: it must outlive
    // the registry.
    static const wl_registry_listener listener = {
        .global = &WaylandConnection::global,
        .global_remove = &WaylandConnection::globalRemove,
    };
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &listener, this);
    notifier_ = new QSocketNotifier(wl_display_get_fd(display_), QSocketNotifier::Read, this);
    QObject::connect(notifier_, &QSocketNotifier::activated, this, [this] { dispatch(); });
}

WaylandConnection::~WaylandConnection()
{
    // The notifier goes first, while its descriptor is still open. The proxies follow, and the
    // display comes last, since disconnecting closes the socket and frees what the proxies refer
    // to.
    delete notifier_;
    if (dataControlManager_)
        zwlr_data_control_manager_v1_destroy(dataControlManager_);
    if (virtualKeyboardManager_)
        zwp_virtual_keyboard_manager_v1_destroy(virtualKeyboardManager_);
    if (seat_)
        wl_seat_destroy(seat_);
    if (registry_)
        wl_registry_destroy(registry_);
    wl_display_disconnect(display_);
}

void WaylandConnection::global(void* data, wl_registry* registry, uint32_t name, const char* interface,
                               uint32_t version)
{
    auto* self = static_cast<WaylandConnection*>(data);
    // emplace keeps the first entry when an interface is announced twice, which matches the seat
    // below: the first one is bound and later ones are ignored.
    self->globals_.emplace(interface, std::make_pair(name, version));
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !self->seat_) {
        // Asking for more than the announced version is a protocol error, so the lower number
        // wins: an announced 9 binds 5, an announced 3 binds 3.
        self->seat_ = static_cast<wl_seat*>(
            wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, 5u)));
        static const wl_seat_listener seatListener = {
            .capabilities =
                [](void* connection, wl_seat*, uint32_t capabilities) {
                    static_cast<WaylandConnection*>(connection)->seatCapabilities_ = capabilities;
                },
            .name = [](void*, wl_seat*, const char*) {},
        };
        wl_seat_add_listener(self->seat_, &seatListener, self);
    } else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0) {
        self->virtualKeyboardManager_ = static_cast<zwp_virtual_keyboard_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
    } else if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0) {
        // Version 2 adds the primary selection, which Shift+Insert pastes in some terminals.
        self->dataControlVersion_ = std::min(version, 2u);
        self->dataControlManager_ = static_cast<zwlr_data_control_manager_v1*>(wl_registry_bind(
            registry, name, &zwlr_data_control_manager_v1_interface, self->dataControlVersion_));
    }
}

void WaylandConnection::globalRemove(void* data, wl_registry*, uint32_t name)
{
    // The compositor names a removed global by number only, while the map is keyed by interface,
    // hence the search. Afterwards offers() is false and bind() returns null for that interface.
    auto& globals = static_cast<WaylandConnection*>(data)->globals_;
    for (auto it = globals.begin(); it != globals.end(); ++it)
        if (it->second.first == name) {
            globals.erase(it);
            break;
        }
}

void* WaylandConnection::bind(const wl_interface* interface, uint32_t maxVersion)
{
    auto found = globals_.find(interface->name);
    if (found == globals_.end())
        return nullptr;
    return wl_registry_bind(registry_, found->second.first, interface,
                            std::min(found->second.second, maxVersion));
}

std::optional<std::string> WaylandConnection::sessionKeymap()
{
    // Requesting a keyboard from a seat that never had one is a protocol error, which would end
    // the whole connection.
    if (!seat_ || !seatHasKeyboard())
        return std::nullopt;
    // The listener writes into this local through its data pointer, so the keyboard proxy must be
    // destroyed before the function returns.
    std::optional<std::string> text;
    static const wl_keyboard_listener listener = {
        .keymap =
            [](void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
                auto* keymap = static_cast<std::optional<std::string>*>(data);
                if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0) {
                    void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
                    if (mapped != MAP_FAILED) {
                        // The text ends with a NUL that is counted in the size.
                        *keymap = std::string(static_cast<const char*>(mapped),
                                              strnlen(static_cast<const char*>(mapped), size));
                        munmap(mapped, size);
                    }
                }
                // The descriptor is ours once the event arrives, so it is closed for unknown
                // formats and failed mappings too; otherwise each call would leak one.
                close(fd);
            },
        .enter = [](void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {},
        .leave = [](void*, wl_keyboard*, uint32_t, wl_surface*) {},
        .key = [](void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t) {},
        .modifiers = [](void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {},
        .repeat_info = [](void*, wl_keyboard*, int32_t, int32_t) {},
    };
    wl_keyboard* keyboard = wl_seat_get_keyboard(seat_);
    wl_keyboard_add_listener(keyboard, &listener, &text);
    // The compositor sends the keymap in answer to wl_seat_get_keyboard, so one round trip is
    // enough to fill the text.
    roundtrip();
    // The release request exists from version 3 on and lets the compositor drop its side as well;
    // before that only the local proxy can be destroyed.
    if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(keyboard)) >= 3)
        wl_keyboard_release(keyboard);
    else
        wl_keyboard_destroy(keyboard);
    return text;
}

bool WaylandConnection::roundtrip()
{
    // The call returns the number of events dispatched, so 0 is a success and only -1 a failure.
    return wl_display_roundtrip(display_) >= 0;
}

bool WaylandConnection::broken() const
{
    // A display error is fatal and stays set, so once this is true it remains true for this
    // connection.
    return wl_display_get_error(display_) != 0;
}

void WaylandConnection::flush()
{
    wl_display_flush(display_);
}

void WaylandConnection::dispatch()
{
    if (wl_display_dispatch(display_) < 0) {
        // The compositor went away: stop listening rather than spin on a dead socket.
        notifier_->setEnabled(false);
        return;
    }
    // Requests made by the listeners are only queued; this sends them now instead of at some later
    // call.
    wl_display_flush(display_);
}

} // namespace velmora::linux_backend
