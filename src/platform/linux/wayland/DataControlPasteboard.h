#pragma once

#include "platform/Pasteboard.h"
#include "platform/linux/base/SnapshotLimits.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

struct zwlr_data_control_device_v1;
struct zwlr_data_control_offer_v1;
struct zwlr_data_control_source_v1;

namespace velmora::linux_backend {

class WaylandConnection;

/// The Wayland clipboard through the data-control protocol (wlroots compositors, KDE): we read
/// and set the selection without a window or the focus, and native Wayland applications see
/// it at once. The selection is one item of many MIME types. Our own sources carry a private
/// marker type, so a selection event for our own write is not counted as a change by another
/// application. The primary selection (pasted by Shift+Insert in xterm-like terminals) is a
/// second pasteboard of the same kind, on a device of its own.
class DataControlPasteboard : public platform::Pasteboard {
public:
    /// How long and how much a snapshot of another application's clipboard may take, every type
    /// together.
    static constexpr SnapshotLimits kSnapshotLimits{};
    static constexpr const char* kMarkerType = "application/x-velmora-owner";

    /// Nothing when the compositor does not offer the protocol.
    static std::shared_ptr<DataControlPasteboard> create(std::shared_ptr<WaylandConnection> connection);
    ~DataControlPasteboard() override;

    /// Another application's types are read one after the other within `kSnapshotLimits`,
    /// synchronously: a large clipboard keeps the main thread up to the time cap.
    platform::PasteboardSnapshot snapshot() override;
    void clearContents() override;
    void setString(const std::string& text) override;
    void setTransientString(const std::string& text) override;
    long changeCount() override;
    /// Counted as the compositor asks us to send our text to a program (a paste).
    long textReads() override { return textReads_; }
    void writeObjects(const std::vector<platform::PasteboardItem>& items) override;
    /// The primary selection, where the compositor offers it through data-control (version 2).
    std::shared_ptr<platform::Pasteboard> primarySelection() override;

    /// One offer as the protocol introduces it: its object and the types it announced.
    struct Offer {
        zwlr_data_control_offer_v1* offer = nullptr;
        std::vector<std::string> types;
    };

private:
    enum class Selection { clipboard, primary };
    DataControlPasteboard(std::shared_ptr<WaylandConnection> connection, zwlr_data_control_device_v1* device,
                          Selection selection);
    void adopt(zwlr_data_control_offer_v1* offer, Selection selection);
    void setSelection(zwlr_data_control_source_v1* source);
    void own(platform::PasteboardItem item);
    void dropSource();
    enum class Received { whole, stopped, tooBig };
    /// Reads one type of the offer into `bytes` within what is left of the snapshot's time and size.
    Received receive(zwlr_data_control_offer_v1* offer, const std::string& type,
                     std::chrono::steady_clock::time_point end, std::size_t bytesLeft, std::string& bytes);

    static void onDataOffer(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer);
    static void onSelection(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer);
    static void onFinished(void* data, zwlr_data_control_device_v1*);
    static void onPrimarySelection(void* data, zwlr_data_control_device_v1*,
                                   zwlr_data_control_offer_v1* offer);
    static void onSend(void* data, zwlr_data_control_source_v1*, const char* type, int32_t fd);
    static void onCancelled(void* data, zwlr_data_control_source_v1*);

    std::shared_ptr<WaylandConnection> connection_;
    zwlr_data_control_device_v1* device_ = nullptr;
    Selection kind_ = Selection::clipboard;
    std::shared_ptr<DataControlPasteboard> primary_;
    std::vector<std::unique_ptr<Offer>> pending_; ///< introduced, not yet the selection
    std::unique_ptr<Offer> selection_;
    zwlr_data_control_source_v1* source_ = nullptr;
    platform::PasteboardItem owned_;
    long changeCount_ = 0;
    long textReads_ = 0;
};

} // namespace velmora::linux_backend
