#pragma once
// A second, light connection to the audio server that lists nothing: it only hears the
// server remove cards, sinks, sources or modules. While the main connection cannot list the
// server (see ReconnectBackoff) and waits to try again, a removal may be what lets the next
// listing through, so it is tried at once instead of at the end of a long delay. Runs on the
// libpulse loop thread; construct and destroy with the loop lock held.

#include <pulse/context.h>
#include <pulse/mainloop-api.h>

#include <cstdint>
#include <functional>

namespace audio {

class PulseRemovalWatch {
public:
    // removed: the server removed something. ended: the watch's connection failed or ended
    // (the server may have gone); the watch must then be destroyed, which may be done from
    // inside ended().
    PulseRemovalWatch(pa_mainloop_api* api, std::function<void()> removed, std::function<void()> ended);
    ~PulseRemovalWatch();
    PulseRemovalWatch(const PulseRemovalWatch&) = delete;
    PulseRemovalWatch& operator=(const PulseRemovalWatch&) = delete;

private:
    static void onStateChanged(pa_context* context, void* self);
    static void onEvent(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index, void* self);
    void release();

    std::function<void()> removed_;
    std::function<void()> ended_;
    pa_context* context_ = nullptr;
};

} // namespace audio
