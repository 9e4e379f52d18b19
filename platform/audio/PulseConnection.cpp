/*
 * Drives one pa_context through its life. connect makes a context and counts the attempt, and
 * onStateChanged sends READY to the ready handler and FAILED or TERMINATED to ended. ended picks a
 * handler by how far the context got, then schedules the next connect through the single retry
 * timer. retrySoon, called from the removal watch, brings that timer forward, but never to less
 * than retryDelay_ after the last attempt.
 */
#include "platform/audio/PulseConnection.h"

#include <pulse/timeval.h>

namespace audio {

PulseConnection::PulseConnection(pa_mainloop_api* api, Handlers handlers, std::chrono::milliseconds retryDelay)
    : api_(api), handlers_(std::move(handlers)), retryDelay_(retryDelay), backoff_(retryDelay, maxRetryDelay)
{
}

PulseConnection::~PulseConnection()
{
    // The watch goes first: its handlers call retrySoon, which touches retryTimer_, freed just
    // below.
    removalWatch_.reset();
    if (retryTimer_) api_->time_free(retryTimer_);
    releaseContext();
}

void PulseConnection::start()
{
    // Does nothing while a context exists or a retry is pending, so a repeated start never makes a
    // second context.
    if (!context_ && !retryTimer_) connect();
}

void PulseConnection::listed()
{
    wasListed_ = true;
    backoff_.listed();
    // Listing worked, so the watch that hurried retries after failed listings is no longer kept.
    removalWatch_.reset();
}

void PulseConnection::connect()
{
    ++attempts_;
    lastAttemptAt_ = std::chrono::steady_clock::now();
    // A context that cannot even be made is retried after the base delay, not the backoff's.
    context_ = pa_context_new(api_, "Tavimor");
    if (!context_) {
        retryLater(retryDelay_);
        return;
    }
    // Both flags are cleared per context, so ended judges this attempt alone.
    wasReady_ = false;
    wasListed_ = false;
    pa_context_set_state_callback(context_, &PulseConnection::onStateChanged, this);
    // Never spawn a server of our own; PULSE_SERVER and client.conf choose which one.
    const auto flags = pa_context_flags_t(PA_CONTEXT_NOAUTOSPAWN | PA_CONTEXT_NOFAIL);
    // If the failure already ran ended through the state callback, the context is released and a
    // retry is set; only otherwise is that done here.
    if (pa_context_connect(context_, nullptr, flags, nullptr) < 0 && !retryTimer_) {
        releaseContext();
        retryLater(retryDelay_);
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
        connection.ended(context);
        break;
    default:
        break;
    }
}

void PulseConnection::ended(pa_context* context)
{
    std::chrono::milliseconds delay = retryDelay_;
    // Ready and listed means a lost server, retried after the base delay; ready only means a
    // failed listing, with the backoff's delay and a removal watch; never ready means unreachable,
    // with the base delay.
    if (wasReady_ && wasListed_) {
        if (handlers_.lost) handlers_.lost();
    } else if (wasReady_) {
        delay = backoff_.listingFailed();
        if (handlers_.listingFailed) handlers_.listingFailed(context, backoff_, delay);
        // One watch serves a whole run of failed listings; later failures keep it.
        if (!removalWatch_)
            removalWatch_ = std::make_unique<PulseRemovalWatch>(
                api_, [this] { retrySoon(); },
                [this] {
                    // The server may have gone with it: try soon, and from there as for a
                    // server that cannot be reached.
                    removalWatch_.reset();
                    retrySoon();
                });
    } else if (handlers_.unreachable) {
        handlers_.unreachable(context);
    }
    // libpulse holds its own reference while it runs this callback.
    releaseContext();
    // context_ is null by now, so start() stays idle while this timer waits.
    retryLater(delay);
}

void PulseConnection::releaseContext()
{
    if (!context_) return;
    // The callback is cleared before disconnecting, so the disconnect's state change cannot
    // re-enter ended.
    pa_context_set_state_callback(context_, nullptr, nullptr);
    if (pa_context_get_state(context_) != PA_CONTEXT_FAILED && pa_context_get_state(context_) != PA_CONTEXT_TERMINATED)
        pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
}

namespace {

struct timeval wallClockIn(std::chrono::steady_clock::duration delay)
{
    struct timeval when {};
    // Time events take wall-clock timevals, so the delay is added to the time of day: 1000 ms adds
    // 1,000,000 µs.
    pa_gettimeofday(&when);
    pa_timeval_add(&when, pa_usec_t(std::chrono::duration_cast<std::chrono::microseconds>(delay).count()));
    return when;
}

} // namespace

void PulseConnection::retryLater(std::chrono::milliseconds delay)
{
    // A pending retry keeps its due time; a later request, even with a longer backoff delay, is
    // dropped.
    if (retryTimer_) return;
    const struct timeval when = wallClockIn(delay);
    retryTimer_ = api_->time_new(api_, &when, &PulseConnection::onRetryDue, this);
}

void PulseConnection::retrySoon()
{
    // Only a waiting connection is brought forward; an attempt under way goes on. However
    // many events ask, attempts stay at least retryDelay_ apart.
    if (!retryTimer_) return;
    // With retryDelay_ 1000 ms and the last attempt 300 ms ago, the timer is moved to 700 ms from
    // now; 1200 ms ago, it connects at once.
    const auto due = lastAttemptAt_ + retryDelay_;
    const auto now = std::chrono::steady_clock::now();
    if (due > now) {
        const struct timeval when = wallClockIn(due - now);
        api_->time_restart(retryTimer_, &when);
        return;
    }
    // Freed and cleared before connect, so connect's own retryLater can set a fresh timer.
    api_->time_free(retryTimer_);
    retryTimer_ = nullptr;
    connect();
}

void PulseConnection::onRetryDue(pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void* self)
{
    auto& connection = *static_cast<PulseConnection*>(self);
    // The timer fires once; it is cleared before connect, which may schedule another.
    api->time_free(event);
    connection.retryTimer_ = nullptr;
    connection.connect();
}

} // namespace audio
