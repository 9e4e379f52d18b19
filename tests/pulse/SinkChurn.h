#pragma once
// A client that loads a null sink, unloads it a moment later and starts again, on its own
// connection and thread, until it is destroyed: a device that keeps coming and going.

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace pulsetest {

class SinkChurn {
public:
    // Connects to PULSE_SERVER. Each sink lives `life`, then none for `life`.
    SinkChurn(std::string sinkName, std::chrono::milliseconds life);
    ~SinkChurn();
    SinkChurn(const SinkChurn&) = delete;
    SinkChurn& operator=(const SinkChurn&) = delete;

    // Sinks loaded and unloaded so far; -1 when the server could not be reached.
    int rounds() const { return rounds_; }

private:
    void run();

    std::string sinkName_;
    std::chrono::milliseconds life_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> rounds_{0};
    std::thread thread_;
};

} // namespace pulsetest
