#pragma once
// One answer handed from the libpulse thread to a thread that waits for it, with a deadline.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace audio {

class PulseReplyWaiter {
public:
    // The first answer counts; later ones are ignored.
    void deliver(int answer)
    {
        {
            std::lock_guard lock(mutex_);
            if (answer_) return;
            answer_ = answer;
        }
        answered_.notify_all();
    }

    // The answer, or none when the deadline passed first.
    std::optional<int> waitUntil(std::chrono::steady_clock::time_point deadline)
    {
        std::unique_lock lock(mutex_);
        answered_.wait_until(lock, deadline, [this] { return answer_.has_value(); });
        return answer_;
    }

private:
    std::mutex mutex_;
    std::condition_variable answered_;
    std::optional<int> answer_;
};

} // namespace audio
