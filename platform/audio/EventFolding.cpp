/*
 * Each news or removal event is timed. Once more than loneEvents of them fall within quietTime,
 * folding starts and lasts until a quiet gap of quietTime. While folding, and for every removal,
 * action is due quietTime ahead but no later than longestFold after the fold began. acted() clears
 * both times.
 */
#include "platform/audio/EventFolding.h"

#include <algorithm>

namespace audio {

EventFolding::Clock::time_point EventFolding::dueAt(Clock::time_point now, Trigger trigger)
{
    if (trigger != Trigger::other) {
        if (!recentEvents_.empty() && now - recentEvents_.back() >= quietTime) folding_ = false;
        recentEvents_.push_back(now);
        if (recentEvents_.size() > std::size_t(loneEvents) + 1) recentEvents_.pop_front();
        if (recentEvents_.size() > std::size_t(loneEvents) && now - recentEvents_.front() < quietTime)
            folding_ = true;
    }
    if (due_ && *due_ <= now) return *due_;
    if (trigger == Trigger::removal || streaming(now)) return folded(now);
    return *(due_ = now);
}

EventFolding::Clock::time_point EventFolding::folded(Clock::time_point now)
{
    if (!foldDeadline_) foldDeadline_ = now + longestFold;
    // Suppose a fold starts at 0 ms, so its deadline is 50 ms. An event at 48 ms then gives
    // min(53, 50) = 50 ms.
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
    return folding_ && now - recentEvents_.back() < quietTime;
}

} // namespace audio
