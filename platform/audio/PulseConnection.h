#pragma once
// Keeps one libpulse context connected to the audio server: connects without spawning a
// server, and after a failed attempt or a lost server tries again after a delay, so a missing
// server costs one wake-up per delay and nothing more. A connection that the server ends
// before it was listed (listed() not called since READY) is tried again at growing delays
// (ReconnectBackoff), and meanwhile a light second connection (PulseRemovalWatch) brings the
// next attempt forward when the server removes a device or module. Runs on the libpulse loop
// thread; construct, start and destroy with the loop lock held.

#include "platform/audio/PulseRemovalWatch.h"
#include "platform/audio/ReconnectBackoff.h"

#include <pulse/context.h>
#include <pulse/mainloop-api.h>

#include <chrono>
#include <functional>
#include <memory>

namespace audio {

class PulseConnection {
public:
    static constexpr std::chrono::milliseconds maxRetryDelay{30'000};

    struct Handlers {
        std::function<void(pa_context*)> ready; // the context is READY
        std::function<void()> lost;             // the READY and listed context failed or ended
        // The READY context failed or ended before it was listed; backoff tells how many times
        // in a row, and the delay before the next attempt.
        std::function<void(pa_context*, const ReconnectBackoff& backoff, std::chrono::milliseconds nextAttempt)>
            listingFailed;
        std::function<void(pa_context*)> unreachable; // an attempt failed before READY
    };

    PulseConnection(pa_mainloop_api* api, Handlers handlers, std::chrono::milliseconds retryDelay);
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    void start();
    // The server was listed on the current context: a later loss is a lost server again.
    void listed();
    // Contexts made so far, one per attempt.
    long long attempts() const { return attempts_; }

private:
    static void onStateChanged(pa_context* context, void* self);
    static void onRetryDue(pa_mainloop_api* api, pa_time_event* event, const struct timeval* when, void* self);

    void connect();
    void releaseContext();
    void retryLater(std::chrono::milliseconds delay);
    void retrySoon();
    void ended(pa_context* context);

    pa_mainloop_api* api_;
    Handlers handlers_;
    std::chrono::milliseconds retryDelay_;
    ReconnectBackoff backoff_;
    pa_context* context_ = nullptr;
    bool wasReady_ = false;
    bool wasListed_ = false;
    long long attempts_ = 0;
    std::chrono::steady_clock::time_point lastAttemptAt_;
    pa_time_event* retryTimer_ = nullptr;
    std::unique_ptr<PulseRemovalWatch> removalWatch_; // while listings fail
};

} // namespace audio
