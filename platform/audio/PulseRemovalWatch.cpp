/*
 * Opens a second pa_context that, once READY, subscribes to card, sink, source and module events
 * and calls removed_ on each removal event. When the context fails or ends, the watch releases it
 * and then calls ended_. A context that cannot be made leaves context_ null, so release and the
 * destructor do nothing.
 */
#include "platform/audio/PulseRemovalWatch.h"

#include <pulse/operation.h>
#include <pulse/subscribe.h>

namespace audio {

PulseRemovalWatch::PulseRemovalWatch(pa_mainloop_api* api, std::function<void()> removed, std::function<void()> ended)
    : removed_(std::move(removed)), ended_(std::move(ended))
{
    context_ = pa_context_new(api, "Tavimor");
    if (!context_) return;
    pa_context_set_state_callback(context_, &PulseRemovalWatch::onStateChanged, this);
    pa_context_set_subscribe_callback(context_, &PulseRemovalWatch::onEvent, this);
    // release leaves context_ null, so the destructor has nothing more to free.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) release();
}

PulseRemovalWatch::~PulseRemovalWatch()
{
    release();
}

void PulseRemovalWatch::release()
{
    if (!context_) return;
    // Both callbacks are cleared first, so the disconnect below cannot call back into a watch
    // being released.
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    if (pa_context_get_state(context_) != PA_CONTEXT_FAILED && pa_context_get_state(context_) != PA_CONTEXT_TERMINATED)
        pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
}

void PulseRemovalWatch::onStateChanged(pa_context* context, void* self)
{
    auto& watch = *static_cast<PulseRemovalWatch*>(self);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY: {
        // Events carry an index only, never a description, so nothing here can be too large.
        const auto mask = pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_CARD | PA_SUBSCRIPTION_MASK_SINK |
                                                 PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_MODULE);
        // The subscription's outcome is not awaited; only the operation's reference is dropped.
        if (pa_operation* subscribing = pa_context_subscribe(context, mask, nullptr, nullptr))
            pa_operation_unref(subscribing);
        break;
    }
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        // libpulse holds its own reference while it runs this callback; the watch may be gone
        // once ended() returns.
        watch.release();
        // ended_ is copied into a local first, because the handler may destroy the watch, and
        // ended_ with it, while it runs.
        if (const std::function<void()> ended = watch.ended_) ended();
        break;
    default:
        break;
    }
}

void PulseRemovalWatch::onEvent(pa_context*, pa_subscription_event_type_t type, std::uint32_t, void* self)
{
    // Only removal events pass; new and change events of any facility are ignored.
    if ((type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) != PA_SUBSCRIPTION_EVENT_REMOVE) return;
    auto& watch = *static_cast<PulseRemovalWatch*>(self);
    if (watch.removed_) watch.removed_();
}

} // namespace audio
