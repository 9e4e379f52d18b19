#pragma once
// When the mirror acts on what came from the server: asks for the objects its events named and
// announces what changed. A lone event, or the few one device brings, is acted on at once, and
// so is an answer while the server is not streaming: a device plugged in is asked for and
// announced with no wait. Once more than loneEvents events come with less than quietTime
// between them (a burst of devices, a server that streams changes), everything is folded:
// acted on once the server has been quiet for quietTime, or longestFold after the folding
// began, for a server that never pauses. Folded, each object is asked for once and many
// changes are announced as one.
//
// Plain data over a clock the caller passes in, so the rule can be checked without a server.

#include <chrono>
#include <optional>

namespace audio {

class EventFolding {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::chrono::milliseconds quietTime{5};
    static constexpr std::chrono::milliseconds longestFold{50};
    static constexpr int loneEvents = 6;

    // An event came: when to act. An earlier time given before and not acted on yet stands.
    Clock::time_point eventAt(Clock::time_point now);
    // Something else to act on came (an answer, a change): when to act.
    Clock::time_point otherAt(Clock::time_point now);
    // The mirror acted on everything due.
    void acted();
    void clear();

private:
    bool streaming(Clock::time_point now) const;

    std::optional<Clock::time_point> lastEvent_;
    int streak_ = 0; // events since the last quiet spell
    std::optional<Clock::time_point> due_;          // until acted on
    std::optional<Clock::time_point> foldDeadline_; // while a fold waits
};

} // namespace audio
