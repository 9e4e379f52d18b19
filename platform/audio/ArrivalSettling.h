#pragma once
// When to ask the server about a sink or source that has just appeared. Asking costs the
// server more than the event did: PulseAudio fills a sink's or source's info only after two
// round trips to the device's own I/O thread (its latency and its configured latency), more
// than all the events of the object cost it together. Normally a new object is asked
// for at once. While objects keep coming and going within settleTime of their arrival (a
// device whose contact flaps, a client that loads and unloads test sinks), a new object is
// asked for only once it has stayed settleTime: one gone sooner costs the server its events
// and nothing more. The churn counts as over churnMemory after the last such object.
//
// Plain data over a clock the caller passes in, so the rule can be checked without a server.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>

namespace audio {

class ArrivalSettling {
public:
    using Clock = std::chrono::steady_clock;
    using Key = std::pair<int, std::uint32_t>; // (kind of object, server index)

    static constexpr std::chrono::milliseconds settleTime{50};
    static constexpr std::chrono::milliseconds churnMemory{2000};

    void arrived(Key object, Clock::time_point now);
    // Notes a churn when the object had arrived less than settleTime before.
    void removed(Key object, Clock::time_point now);
    // When the object may be asked for; nullopt: now.
    std::optional<Clock::time_point> askNotBefore(Key object, Clock::time_point now) const;
    void clear();

private:
    bool churning(Clock::time_point now) const;

    std::map<Key, Clock::time_point> arrivedAt_; // objects seen arriving, until they go
    std::optional<Clock::time_point> lastShortLife_;
};

} // namespace audio
