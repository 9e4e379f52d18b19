/*
 * Wraps one libpulse time event that runs a stored action once. armAt turns a steady-clock
 * deadline into a wait from now and adds it to the current wall-clock timeval the loop's timers
 * take, restarting an existing event rather than making a second.
 */
#include "platform/audio/PulseTimer.h"

#include <pulse/timeval.h>

#include <algorithm>

namespace audio {

PulseTimer::PulseTimer(pa_mainloop_api* api, std::function<void()> action) : api_(api), action_(std::move(action)) {}

PulseTimer::~PulseTimer()
{
    cancel();
}

void PulseTimer::armAt(std::chrono::steady_clock::time_point when)
{
    // A deadline already past gives a wait of 0, so the event is due at once.
    const auto wait = std::max<std::chrono::microseconds>(
        std::chrono::duration_cast<std::chrono::microseconds>(when - std::chrono::steady_clock::now()),
        std::chrono::microseconds{0});
    struct timeval due {};
    pa_gettimeofday(&due);
    pa_timeval_add(&due, pa_usec_t(wait.count()));
    if (event_)
        api_->time_restart(event_, &due);
    else
        event_ = api_->time_new(api_, &due, &PulseTimer::onDue, this);
}

void PulseTimer::cancel()
{
    if (event_) api_->time_free(event_);
    event_ = nullptr;
}

void PulseTimer::onDue(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self)
{
    auto& timer = *static_cast<PulseTimer*>(self);
    // The event is freed before the action runs, so the action may arm the timer again with a
    // fresh event.
    timer.cancel();
    timer.action_();
}

} // namespace audio
