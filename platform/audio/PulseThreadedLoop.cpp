/*
 * Owns a libpulse threaded main loop for the object's lifetime: the constructor creates, names and
 * starts its thread, the destructor stops it before freeing it, and lock and unlock pass straight
 * to the loop's lock.
 */
#include "platform/audio/PulseThreadedLoop.h"

#include <stdexcept>

namespace audio {

PulseThreadedLoop::PulseThreadedLoop() : loop_(pa_threaded_mainloop_new())
{
    if (!loop_) throw std::runtime_error("cannot create the libpulse main loop");
    pa_threaded_mainloop_set_name(loop_, "tavimor-pulse");
    if (pa_threaded_mainloop_start(loop_) < 0) {
        // Freed here because a constructor that throws runs no destructor.
        pa_threaded_mainloop_free(loop_);
        throw std::runtime_error("cannot start the libpulse main loop thread");
    }
}

PulseThreadedLoop::~PulseThreadedLoop()
{
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
}

pa_mainloop_api* PulseThreadedLoop::api() const
{
    return pa_threaded_mainloop_get_api(loop_);
}

void PulseThreadedLoop::lock() const
{
    pa_threaded_mainloop_lock(loop_);
}

void PulseThreadedLoop::unlock() const
{
    pa_threaded_mainloop_unlock(loop_);
}

} // namespace audio
