/*
 * Reads and owns a Wayland selection through the compositor's data-control protocol. For reading,
 * an announced offer collects its types in pending_, a selection event moves it to selection_, and
 * snapshot() fetches the bytes through pipes. For writing, own() keeps the bytes in owned_ and
 * offers them through a source, which onSend() serves until the source is cancelled or dropped.
 * The callbacks run when the connection dispatches events, so methods make round trips to bring
 * this state up to date. One object handles one selection; the clipboard's object creates and
 * keeps a second one for the primary selection.
 */
#include "platform/linux/wayland/DataControlPasteboard.h"

#include "platform/linux/wayland/WaylandConnection.h"

#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <thread>

namespace velmora::linux_backend {

namespace {

// What the clipboard of this desktop calls plain text; every reader asks for one of these.
const std::vector<std::string> kTextTypes = {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING",
                                             "STRING", "TEXT"};

const zwlr_data_control_offer_v1_listener kOfferListener = {
    .offer =
        [](void* data, zwlr_data_control_offer_v1*, const char* type) {
            static_cast<DataControlPasteboard::Offer*>(data)->types.emplace_back(type);
        },
};

// The secret hint first (small, and a secret must not come back without it), then the text, then
// the rest as offered: what a large type leaves of the time goes to what matters most.
std::vector<std::string> readingOrder(const std::vector<std::string>& offered)
{
    auto rank = [](const std::string& type) {
        if (type == platform::kSecretHintType)
            return 0;
        return std::find(kTextTypes.begin(), kTextTypes.end(), type) != kTextTypes.end() ? 1 : 2;
    };
    std::vector<std::string> order = offered;
    // The sort is stable, so types of equal rank keep the owner's order: image/png, text/plain,
    // secret hint becomes secret hint, text/plain, image/png.
    std::stable_sort(order.begin(), order.end(),
                     [&](const std::string& a, const std::string& b) { return rank(a) < rank(b); });
    return order;
}

void destroyOffer(DataControlPasteboard::Offer* offer)
{
    if (offer && offer->offer)
        zwlr_data_control_offer_v1_destroy(offer->offer);
}

// The reader may be slow or never read at all: write from a thread of its own so the main
// thread never waits on another application.
void sendInBackground(std::string bytes, int fd)
{
    // The thread has its own copy of the bytes and owns the descriptor. It uses nothing of the
    // pasteboard, which may take new contents or be destroyed while a reader is still slow.
    std::thread([bytes = std::move(bytes), fd] {
        // The reader's pipe may be non-blocking. A full pipe would then fail with EAGAIN, which
        // the loop below takes for the end, and the text would be cut short.
        const int flags = fcntl(fd, F_GETFL);
        if (flags >= 0)
            fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t written = write(fd, bytes.data() + sent, bytes.size() - sent);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                break;
            sent += static_cast<std::size_t>(written);
        }
        // The reader learns that the data is complete only from this close.
        close(fd);
    }).detach();
}

} // namespace

std::shared_ptr<DataControlPasteboard>
DataControlPasteboard::create(std::shared_ptr<WaylandConnection> connection)
{
    // Null tells the caller that this compositor or session cannot serve the clipboard this way.
    if (!connection || !connection->dataControlManager() || !connection->seat())
        return nullptr;
    zwlr_data_control_device_v1* device =
        zwlr_data_control_manager_v1_get_data_device(connection->dataControlManager(), connection->seat());
    std::shared_ptr<DataControlPasteboard> pasteboard(
        new DataControlPasteboard(connection, device, Selection::clipboard));
    // The current selection arrives right after binding.
    connection->roundtrip();
    return pasteboard;
}

DataControlPasteboard::DataControlPasteboard(std::shared_ptr<WaylandConnection> connection,
                                             zwlr_data_control_device_v1* device, Selection selection)
    : connection_(std::move(connection)), device_(device), kind_(selection)
{
    // Static because libwayland keeps the pointer to the listener and does not copy the table.
    static const zwlr_data_control_device_v1_listener listener = {
        .data_offer = &DataControlPasteboard::onDataOffer,
        .selection = &DataControlPasteboard::onSelection,
        .finished = &DataControlPasteboard::onFinished,
        .primary_selection = &DataControlPasteboard::onPrimarySelection,
    };
    zwlr_data_control_device_v1_add_listener(device_, &listener, this);
}

DataControlPasteboard::~DataControlPasteboard()
{
    for (auto& offer : pending_)
        destroyOffer(offer.get());
    destroyOffer(selection_.get());
    if (source_)
        zwlr_data_control_source_v1_destroy(source_);
    if (device_)
        zwlr_data_control_device_v1_destroy(device_);
    // Destroy requests are only queued, and the shared connection may live on, so they are pushed
    // out here.
    connection_->flush();
}

void DataControlPasteboard::onDataOffer(void* data, zwlr_data_control_device_v1*,
                                        zwlr_data_control_offer_v1* offer)
{
    auto* self = static_cast<DataControlPasteboard*>(data);
    auto entry = std::make_unique<Offer>();
    entry->offer = offer;
    // The listener gets the Offer's address. The entry is held by unique_ptr, so that address
    // stays the same when pending_ grows or the entry moves to selection_.
    zwlr_data_control_offer_v1_add_listener(offer, &kOfferListener, entry.get());
    self->pending_.push_back(std::move(entry));
}

void DataControlPasteboard::onSelection(void* data, zwlr_data_control_device_v1*,
                                        zwlr_data_control_offer_v1* offer)
{
    static_cast<DataControlPasteboard*>(data)->adopt(offer, Selection::clipboard);
}

void DataControlPasteboard::onPrimarySelection(void* data, zwlr_data_control_device_v1*,
                                               zwlr_data_control_offer_v1* offer)
{
    static_cast<DataControlPasteboard*>(data)->adopt(offer, Selection::primary);
}

void DataControlPasteboard::adopt(zwlr_data_control_offer_v1* offer, Selection selection)
{
    // A null offer means that the selection is now empty. It matches no pending entry, so
    // selection_ ends up null as well.
    auto found = std::find_if(pending_.begin(), pending_.end(),
                              [offer](const auto& entry) { return entry->offer == offer; });
    if (selection != kind_) {
        // The device reports both selections; the other one is its sibling's business.
        if (found != pending_.end()) {
            destroyOffer(found->get());
            pending_.erase(found);
        }
        return;
    }
    destroyOffer(selection_.get());
    selection_.reset();
    if (found != pending_.end()) {
        selection_ = std::move(*found);
        pending_.erase(found);
    }
    // own() adds the marker type to each write, which is how its echo is known here. If own()
    // raised the count from 4 to 5, the echo leaves it at 5, and another application's copy makes
    // it 6. An emptied selection has no marker and is counted.
    const bool ours = selection_ && std::find(selection_->types.begin(), selection_->types.end(),
                                              kMarkerType) != selection_->types.end();
    // Our own writes were counted when they were made.
    if (!ours)
        ++changeCount_;
}

void DataControlPasteboard::onFinished(void* data, zwlr_data_control_device_v1*)
{
    auto* self = static_cast<DataControlPasteboard*>(data);
    zwlr_data_control_device_v1_destroy(self->device_);
    // From here on own() and setSelection() see a null device and send nothing.
    self->device_ = nullptr;
}

void DataControlPasteboard::onSend(void* data, zwlr_data_control_source_v1*, const char* type, int32_t fd)
{
    auto* self = static_cast<DataControlPasteboard*>(data);
    auto found = self->owned_.find(type);
    // own() offers the marker without storing bytes for it, so a request for it ends here too.
    // Closing without writing gives the reader an empty answer.
    if (found == self->owned_.end()) {
        close(fd);
        return;
    }
    const std::string_view requested(type);
    // Counts requests for text when they arrive, not when the reader has finished; other types,
    // such as images, leave the count alone.
    if (requested.rfind("text/", 0) == 0 || requested == "UTF8_STRING" || requested == "STRING" ||
        requested == "TEXT")
        ++self->textReads_;
    sendInBackground(found->second, fd);
}

void DataControlPasteboard::onCancelled(void* data, zwlr_data_control_source_v1* source)
{
    auto* self = static_cast<DataControlPasteboard*>(data);
    zwlr_data_control_source_v1_destroy(source);
    // Only the current source takes the bytes with it; a late cancel of an older one must not
    // empty what a newer write has stored.
    if (self->source_ == source) {
        self->source_ = nullptr;
        self->owned_.clear();
    }
}

long DataControlPasteboard::changeCount()
{
    // Changes the compositor has announced but the loop has not yet dispatched count too.
    connection_->roundtrip();
    return changeCount_;
}

// Has the owner write one type into a pipe and gathers it in `bytes`. The result is `whole` only
// when the owner closes its end; `tooBig` means the data would exceed `bytesLeft`, and `stopped`
// covers timeouts and errors. In the last two cases `bytes` may hold a fragment that the caller
// must not use.
DataControlPasteboard::Received DataControlPasteboard::receive(zwlr_data_control_offer_v1* offer,
                                                               const std::string& type,
                                                               std::chrono::steady_clock::time_point end,
                                                               std::size_t bytesLeft, std::string& bytes)
{
    using Clock = std::chrono::steady_clock;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return Received::stopped;
    zwlr_data_control_offer_v1_receive(offer, type.c_str(), fds[1]);
    // libwayland has duplicated the write end for the request. Our copy must be closed, or read()
    // would never report the end of the data.
    close(fds[1]);
    connection_->flush();
    // The owner may go on as long as it keeps sending; a pause of the idle limit means it is not answering.
    auto due = std::min(Clock::now() + kSnapshotLimits.idle, end);
    Received outcome = Received::stopped;
    for (;;) {
        // Rounded down to whole milliseconds, so a remainder of 0.9 ms counts as expired.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now());
        if (left.count() <= 0)
            break;
        pollfd waiting{fds[0], POLLIN, 0};
        const int ready = poll(&waiting, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char buffer[65536];
        const ssize_t got = read(fds[0], buffer, sizeof(buffer));
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got <= 0) {
            // Zero bytes mean that the writers have closed the pipe, the one sign of a complete
            // transfer. An empty type is therefore `whole` too.
            if (got == 0)
                outcome = Received::whole;
            break;
        }
        // Checked before appending, so `bytes` never outgrows the budget. With 100000 left and
        // 65536 held, a further 40000 would make 105536 and is refused; a total of exactly 100000
        // fits.
        if (bytes.size() + static_cast<std::size_t>(got) > bytesLeft) {
            outcome = Received::tooBig;
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
        // Each arrival renews the idle limit, but `end` still caps the whole snapshot, so a slow
        // trickle cannot hold the caller for long.
        due = std::min(Clock::now() + kSnapshotLimits.idle, end);
    }
    // Closing our end tells an owner still writing that we stopped listening.
    close(fds[0]);
    return outcome;
}

platform::PasteboardSnapshot DataControlPasteboard::snapshot()
{
    connection_->roundtrip();
    // While the source is ours, the bytes are at hand. receive() dispatches no events while it
    // waits, so a request to our own source could not be answered from this thread.
    if (source_)
        return {{owned_}};
    if (!selection_)
        return {};
    // The deadline and the byte budget are shared by all types, not granted to each one.
    const auto end = std::chrono::steady_clock::now() + kSnapshotLimits.total;
    std::size_t bytesLeft = kSnapshotLimits.maxBytes;
    platform::PasteboardSnapshot snapshot;
    platform::PasteboardItem item;
    for (const std::string& type : readingOrder(selection_->types)) {
        // The marker is not content, and own() adds it again on a restore. An owner may also list
        // a type twice; the first copy is kept.
        if (type == kMarkerType || item.count(type))
            continue;
        std::string bytes;
        const Received received = receive(selection_->offer, type, end, bytesLeft, bytes);
        // A half-read type is worse than none: restoring it would hand out broken data.
        if (received != Received::whole)
            snapshot.whole = false;
        // Smaller types after one too large may still fit; an owner that went quiet or ran out of time
        // gets no further turns.
        if (received == Received::stopped)
            break;
        // An empty type is left out without marking the snapshot incomplete, as nothing was lost.
        if (received == Received::tooBig || bytes.empty())
            continue;
        bytesLeft -= bytes.size();
        item.emplace(type, std::move(bytes));
    }
    snapshot.items.push_back(std::move(item));
    return snapshot;
}

void DataControlPasteboard::dropSource()
{
    if (source_) {
        zwlr_data_control_source_v1_destroy(source_);
        source_ = nullptr;
    }
    owned_.clear();
}

void DataControlPasteboard::clearContents()
{
    dropSource();
    setSelection(nullptr);
    ++changeCount_;
    connection_->roundtrip();
}

void DataControlPasteboard::own(platform::PasteboardItem item)
{
    // The old source goes before the checks, so an empty item still gives up what we owned. In
    // that case nothing new is offered and the count stays.
    dropSource();
    if (!device_ || item.empty())
        return;
    // Stored before the source is announced, because onSend() may already run during the round
    // trip below.
    owned_ = std::move(item);
    source_ = zwlr_data_control_manager_v1_create_data_source(connection_->dataControlManager());
    static const zwlr_data_control_source_v1_listener listener = {
        .send = &DataControlPasteboard::onSend,
        .cancelled = &DataControlPasteboard::onCancelled,
    };
    zwlr_data_control_source_v1_add_listener(source_, &listener, this);
    for (const auto& [type, bytes] : owned_)
        zwlr_data_control_source_v1_offer(source_, type.c_str());
    // The protocol allows no further types once the source is set as the selection, so the marker
    // has to be added before setSelection().
    zwlr_data_control_source_v1_offer(source_, kMarkerType);
    setSelection(source_);
    ++changeCount_;
    // Our own selection event comes back now, so it cannot land inside a restore window later.
    connection_->roundtrip();
}

void DataControlPasteboard::setSelection(zwlr_data_control_source_v1* source)
{
    if (!device_)
        return;
    if (kind_ == Selection::primary)
        zwlr_data_control_device_v1_set_primary_selection(device_, source);
    else
        zwlr_data_control_device_v1_set_selection(device_, source);
}

std::shared_ptr<platform::Pasteboard> DataControlPasteboard::primarySelection()
{
    if (kind_ == Selection::primary)
        return nullptr;
    // The primary selection came with version 2 of the protocol; with an older manager the result
    // stays null. The object is made on first use and then reused.
    if (!primary_ && connection_->dataControlVersion() >= 2 && connection_->seat()) {
        zwlr_data_control_device_v1* device = zwlr_data_control_manager_v1_get_data_device(
            connection_->dataControlManager(), connection_->seat());
        primary_.reset(new DataControlPasteboard(connection_, device, Selection::primary));
        // The current primary selection arrives right after binding.
        connection_->roundtrip();
    }
    return primary_;
}

void DataControlPasteboard::setString(const std::string& text)
{
    platform::PasteboardItem item;
    // The same bytes go out under each name, since a reader may ask for just one of them.
    for (const std::string& type : kTextTypes)
        item.emplace(type, text);
    own(std::move(item));
}

void DataControlPasteboard::setTransientString(const std::string& text)
{
    platform::PasteboardItem item;
    for (const std::string& type : kTextTypes)
        item.emplace(type, text);
    // The hint travels as one more type beside the text, so a snapshot of this content carries it
    // along into a later restore.
    item.emplace(platform::kSecretHintType, platform::kSecretHintValue);
    own(std::move(item));
}

void DataControlPasteboard::writeObjects(const std::vector<platform::PasteboardItem>& items)
{
    // The Wayland selection is a single item: the first one, as X11 keeps it too.
    if (!items.empty())
        own(items.front());
}

} // namespace velmora::linux_backend
