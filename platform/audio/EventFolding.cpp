#include "platform/audio/EventFolding.h"

#include <algorithm>

namespace audio {

EventFolding::Clock::time_point EventFolding::eventAt(Clock::time_point now)
{
    if (!lastEvent_ || now - *lastEvent_ >= quietTime) streak_ = 0;
    lastEvent_ = now;
    ++streak_;
    return otherAt(now);
}

EventFolding::Clock::time_point EventFolding::otherAt(Clock::time_point now)
{
    if (due_ && *due_ <= now) return *due_;
    if (!streaming(now)) return *(due_ = now);
    if (!foldDeadline_) foldDeadline_ = now + longestFold;
    return *(due_ = std::min(now + quietTime, *foldDeadline_));
}

void EventFolding::acted()
{
    due_.reset();
    foldDeadline_.reset();
}

void EventFolding::clear()
{
    *this = {};
}

bool EventFolding::streaming(Clock::time_point now) const
{
    return streak_ > loneEvents && lastEvent_ && now - *lastEvent_ < quietTime;
}

} // namespace audio
