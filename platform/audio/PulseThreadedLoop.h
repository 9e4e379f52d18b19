#pragma once
// The libpulse threaded main loop: its own thread runs every libpulse callback. Other
// threads touch libpulse objects only while holding its lock (a BasicLockable, so
// std::lock_guard works).

#include <pulse/thread-mainloop.h>

namespace audio {

class PulseThreadedLoop {
public:
    PulseThreadedLoop(); // throws std::runtime_error when the loop cannot start
    ~PulseThreadedLoop();
    PulseThreadedLoop(const PulseThreadedLoop&) = delete;
    PulseThreadedLoop& operator=(const PulseThreadedLoop&) = delete;

    pa_mainloop_api* api() const;
    void lock() const;
    void unlock() const;

private:
    pa_threaded_mainloop* loop_ = nullptr;
};

} // namespace audio
