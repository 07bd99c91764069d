/*
 * Mirrors the server's sources and default source in memory through asynchronous queries. `attach`
 * subscribes to change events and sends the first two queries; later events ask again, and the
 * answers arrive in callbacks on the loop thread. A listing is gathered in the `incoming` vectors
 * and swapped in whole at its end, so readers holding the loop's lock do not see half a list.
 * `detach` cancels what is under way and forgets what was learned.
 */
#include "PulseSourceWatch.h"

#include <pulse/context.h>
#include <pulse/def.h>
#include <pulse/introspect.h>
#include <pulse/subscribe.h>

namespace velmora::linux_backend {

PulseSourceWatch::~PulseSourceWatch()
{
    detach();
}

void PulseSourceWatch::attach(pa_context* context)
{
    detach();
    context_ = context;
    pa_context_set_subscribe_callback(
        context_,
        [](pa_context*, pa_subscription_event_type_t event, std::uint32_t, void* self) {
            auto* watch = static_cast<PulseSourceWatch*>(self);
            if ((event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SERVER)
                watch->refreshDefault();
            else
                watch->refresh();
        },
        this);
    if (pa_operation* op = pa_context_subscribe(
            context_,
            static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER),
            nullptr, nullptr))
        pa_operation_unref(op);
    refreshDefault();
    refresh();
}

// Gives null when no listed source has the name. The pointer leads into `natives_`, so it holds
// only until the next listing or `detach` and must be used under the same lock.
const PulseSourceWatch::Native* PulseSourceWatch::native(const std::string& name) const
{
    const std::string& wanted = name.empty() ? defaultSource_ : name;
    for (const auto& [source, native] : natives_)
        if (source == wanted)
            return &native;
    return nullptr;
}

void PulseSourceWatch::refreshDefault()
{
    if (!context_ || serverInfo_)
        return;
    serverInfo_ = pa_context_get_server_info(
        context_,
        [](pa_context*, const pa_server_info* info, void* data) {
            auto* self = static_cast<PulseSourceWatch*>(data);
            pa_operation_unref(self->serverInfo_);
            self->serverInfo_ = nullptr;
            // A failed query passes null and leaves the last known default in place.
            if (info)
                self->defaultSource_ = info->default_source_name ? info->default_source_name : "";
        },
        this);
}

void PulseSourceWatch::detach()
{
    if (!context_)
        return;
    // Cancelled operations no longer call back, so no late answer can refill the lists cleared
    // below.
    cancelListing();
    if (serverInfo_) {
        pa_operation_cancel(serverInfo_);
        pa_operation_unref(serverInfo_);
        serverInfo_ = nullptr;
    }
    pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    context_ = nullptr;
    relist_ = false;
    listed_ = false;
    sources_.clear();
    natives_.clear();
    defaultSource_.clear();
    if (onChange)
        onChange();
}

void PulseSourceWatch::cancelListing()
{
    if (!listing_)
        return;
    pa_operation_cancel(listing_);
    pa_operation_unref(listing_);
    listing_ = nullptr;
}

void PulseSourceWatch::refresh()
{
    if (!context_)
        return;
    // One listing at a time: a burst of events (a headset brings several) makes one more pass.
    if (listing_) {
        // If three events come quickly, the first starts a listing and the other two only set this
        // flag, so two passes run, not three.
        relist_ = true;
        return;
    }
    incoming_.clear();
    incomingNatives_.clear();
    listing_ = pa_context_get_source_info_list(
        context_,
        [](pa_context*, const pa_source_info* info, int eol, void* data) {
            auto* self = static_cast<PulseSourceWatch*>(data);
            // `eol` is 0 for each source, positive at the end of the list and negative on failure,
            // when the old lists stay.
            if (eol == 0 && info) {
                if (info->name)
                    self->incomingNatives_.push_back(
                        {info->name, Native{info->sample_spec, info->channel_map}});
                if (info->monitor_of_sink == PA_INVALID_INDEX && info->name)
                    self->incoming_.push_back({info->name, info->description && *info->description
                                                               ? info->description
                                                               : info->name});
                return;
            }
            pa_operation_unref(self->listing_);
            // Must be null before `refresh` runs below, which would otherwise take the listing as
            // still under way and only set `relist_` again.
            self->listing_ = nullptr;
            const bool changed = eol > 0 && self->incoming_ != self->sources_;
            if (eol > 0) {
                self->sources_.swap(self->incoming_);
                self->natives_.swap(self->incomingNatives_);
                self->listed_ = true;
            }
            if (self->relist_) {
                self->relist_ = false;
                self->refresh();
            }
            if (changed && self->onChange)
                self->onChange();
        },
        this);
}

} // namespace velmora::linux_backend
