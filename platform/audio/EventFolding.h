#pragma once
// When the mirror acts on what came from the server: asks for the objects its events named and
// announces what changed. An event that brings news (an object new or changed, new defaults),
// alone or as the few one device brings, is acted on at once, and so is an answer while the
// server is not streaming: a device plugged in is asked for and announced with no wait, also
// right after other events (a quick replug). Once more than loneEvents events come within
// quietTime (a burst of devices, a server that streams changes), everything is folded until
// the server has been quiet for quietTime: acted on then, or longestFold after the folding
// began, for a server that never pauses. Folded, each object is asked for once and many
// changes are announced as one. Removals are always folded: nothing is asked for them, and a
// departure is held a while before it counts, so announcing it sooner gains nothing, while
// devices that leave one after the other (pipewire-pulse removes them a few ms apart) are
// announced together.
//
// Plain data over a clock the caller passes in, so the rule can be checked without a server.

#include <chrono>
#include <deque>
#include <optional>

namespace audio {

class EventFolding {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::chrono::milliseconds quietTime{5};
    static constexpr std::chrono::milliseconds longestFold{50};
    static constexpr int loneEvents = 12;

    enum class Trigger {
        news,    // an event of an object new or changed, or of the server
        removal, // an event of an object removed
        other,   // an answer, a change found otherwise
    };

    // Something to act on came: when to act. An earlier time given before and not acted on
    // yet stands.
    Clock::time_point dueAt(Clock::time_point now, Trigger trigger);
    // The mirror acted on everything due.
    void acted();
    void clear();

private:
    bool streaming(Clock::time_point now) const;
    Clock::time_point folded(Clock::time_point now);

    std::deque<Clock::time_point> recentEvents_; // the last few, newest last
    bool folding_ = false;                       // until a quiet spell
    std::optional<Clock::time_point> due_;          // until acted on
    std::optional<Clock::time_point> foldDeadline_; // while a fold waits
};

} // namespace audio
