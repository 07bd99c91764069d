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
        [](pa_context*, pa_subscription_event_type_t, std::uint32_t, void* self) {
            static_cast<PulseSourceWatch*>(self)->refresh();
        },
        this);
    if (pa_operation* op = pa_context_subscribe(context_, PA_SUBSCRIPTION_MASK_SOURCE, nullptr, nullptr))
        pa_operation_unref(op);
    refresh();
}

void PulseSourceWatch::detach()
{
    if (!context_)
        return;
    cancelListing();
    pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    context_ = nullptr;
    relist_ = false;
    sources_.clear();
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
        relist_ = true;
        return;
    }
    incoming_.clear();
    listing_ = pa_context_get_source_info_list(
        context_,
        [](pa_context*, const pa_source_info* info, int eol, void* data) {
            auto* self = static_cast<PulseSourceWatch*>(data);
            if (eol == 0 && info) {
                if (info->monitor_of_sink == PA_INVALID_INDEX && info->name)
                    self->incoming_.push_back({info->name, info->description && *info->description
                                                               ? info->description
                                                               : info->name});
                return;
            }
            pa_operation_unref(self->listing_);
            self->listing_ = nullptr;
            const bool changed = eol > 0 && self->incoming_ != self->sources_;
            if (eol > 0)
                self->sources_.swap(self->incoming_);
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
