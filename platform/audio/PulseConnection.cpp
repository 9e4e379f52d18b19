#include "platform/audio/PulseConnection.h"

#include <pulse/timeval.h>

namespace audio {

PulseConnection::PulseConnection(pa_mainloop_api* api, Handlers handlers, std::chrono::milliseconds retryDelay)
    : api_(api), handlers_(std::move(handlers)), retryDelay_(retryDelay)
{
}

PulseConnection::~PulseConnection()
{
    if (retryTimer_) api_->time_free(retryTimer_);
    releaseContext();
}

void PulseConnection::start()
{
    if (!context_ && !retryTimer_) connect();
}

void PulseConnection::connect()
{
    context_ = pa_context_new(api_, "Tavimor");
    if (!context_) {
        retryLater();
        return;
    }
    wasReady_ = false;
    pa_context_set_state_callback(context_, &PulseConnection::onStateChanged, this);
    // Never spawn a server of our own; PULSE_SERVER and client.conf choose which one.
    const auto flags = pa_context_flags_t(PA_CONTEXT_NOAUTOSPAWN | PA_CONTEXT_NOFAIL);
    if (pa_context_connect(context_, nullptr, flags, nullptr) < 0 && !retryTimer_) {
        releaseContext();
        retryLater();
    }
}

void PulseConnection::onStateChanged(pa_context* context, void* self)
{
    auto& connection = *static_cast<PulseConnection*>(self);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
        connection.wasReady_ = true;
        if (connection.handlers_.ready) connection.handlers_.ready(context);
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        if (connection.wasReady_) {
            if (connection.handlers_.lost) connection.handlers_.lost();
        } else if (connection.handlers_.unreachable) {
            connection.handlers_.unreachable(context);
        }
        // libpulse holds its own reference while it runs this callback.
        connection.releaseContext();
        connection.retryLater();
        break;
    default:
        break;
    }
}

void PulseConnection::releaseContext()
{
    if (!context_) return;
    pa_context_set_state_callback(context_, nullptr, nullptr);
    if (pa_context_get_state(context_) != PA_CONTEXT_FAILED && pa_context_get_state(context_) != PA_CONTEXT_TERMINATED)
        pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
}

void PulseConnection::retryLater()
{
    if (retryTimer_) return;
    struct timeval when {};
    const auto delay = std::chrono::duration_cast<std::chrono::microseconds>(retryDelay_).count();
    pa_gettimeofday(&when);
    pa_timeval_add(&when, pa_usec_t(delay));
    retryTimer_ = api_->time_new(api_, &when, &PulseConnection::onRetryDue, this);
}

void PulseConnection::onRetryDue(pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void* self)
{
    auto& connection = *static_cast<PulseConnection*>(self);
    api->time_free(event);
    connection.retryTimer_ = nullptr;
    connection.connect();
}

} // namespace audio
