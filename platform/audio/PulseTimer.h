#pragma once
// A one-shot timer on the libpulse loop. Arm, cancel and destroy it
// with the loop lock held; the action runs on the loop thread with the lock held.

#include <pulse/mainloop-api.h>

#include <chrono>
#include <functional>

namespace audio {

class PulseTimer {
public:
    PulseTimer(pa_mainloop_api* api, std::function<void()> action);
    ~PulseTimer();
    PulseTimer(const PulseTimer&) = delete;
    PulseTimer& operator=(const PulseTimer&) = delete;

    // Runs the action at that time (at once when it has passed), replacing an earlier arming.
    void armAt(std::chrono::steady_clock::time_point when);
    void cancel();

private:
    static void onDue(pa_mainloop_api* api, pa_time_event* event, const struct timeval* when, void* self);

    pa_mainloop_api* api_;
    std::function<void()> action_;
    pa_time_event* event_ = nullptr;
};

} // namespace audio
