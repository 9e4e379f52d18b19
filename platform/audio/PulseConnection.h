#pragma once
// Keeps one libpulse context connected to the audio server: connects without spawning a
// server, and after a failed attempt or a lost server tries again after a fixed delay, so a
// missing server costs one wake-up per delay and nothing more. Runs on the libpulse loop
// thread; construct, start and destroy with the loop lock held.

#include <pulse/context.h>
#include <pulse/mainloop-api.h>

#include <chrono>
#include <functional>

namespace audio {

class PulseConnection {
public:
    struct Handlers {
        std::function<void(pa_context*)> ready; // the context is READY
        std::function<void()> lost;             // the READY context failed or ended
        std::function<void(pa_context*)> unreachable; // an attempt failed before READY
    };

    PulseConnection(pa_mainloop_api* api, Handlers handlers, std::chrono::milliseconds retryDelay);
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    void start();

private:
    static void onStateChanged(pa_context* context, void* self);
    static void onRetryDue(pa_mainloop_api* api, pa_time_event* event, const struct timeval* when, void* self);

    void connect();
    void releaseContext();
    void retryLater();

    pa_mainloop_api* api_;
    Handlers handlers_;
    std::chrono::milliseconds retryDelay_;
    pa_context* context_ = nullptr;
    bool wasReady_ = false;
    pa_time_event* retryTimer_ = nullptr;
};

} // namespace audio
