/*
 * Keeps each object's arrival time until it is removed, plus the time of the latest object removed
 * within settleTime of arriving; askNotBefore() delays an object only while that time is less than
 * churnMemory old.
 */
#include "platform/audio/ArrivalSettling.h"

namespace audio {

void ArrivalSettling::arrived(Key object, Clock::time_point now)
{
    arrivedAt_[object] = now;
}

void ArrivalSettling::removed(Key object, Clock::time_point now)
{
    const auto found = arrivedAt_.find(object);
    if (found == arrivedAt_.end()) return;
    // Example: arrived at 0 ms and removed at 30 ms, so churn is noted and lasts until 2030 ms.
    if (now - found->second < settleTime) lastShortLife_ = now;
    arrivedAt_.erase(found);
}

std::optional<ArrivalSettling::Clock::time_point> ArrivalSettling::askNotBefore(Key object, Clock::time_point now) const
{
    if (!churning(now)) return std::nullopt;
    const auto found = arrivedAt_.find(object);
    if (found == arrivedAt_.end()) return std::nullopt;
    const Clock::time_point settled = found->second + settleTime;
    if (settled <= now) return std::nullopt;
    return settled;
}

void ArrivalSettling::clear()
{
    arrivedAt_.clear();
    lastShortLife_.reset();
}

bool ArrivalSettling::churning(Clock::time_point now) const
{
    return lastShortLife_ && now - *lastShortLife_ < churnMemory;
}

} // namespace audio
