// What the mirror must act on is acted on at once while news comes alone or as the few of one
// device, and folded once events stream: until a quiet spell, and never longer than the longest
// fold. Removals are folded always.

#include "platform/audio/EventFolding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

using namespace audio;
using namespace std::chrono_literals;
using Clock = EventFolding::Clock;
using std::chrono::microseconds;

namespace {

constexpr microseconds quiet = EventFolding::quietTime;
constexpr microseconds longest = EventFolding::longestFold;
constexpr int lone = EventFolding::loneEvents;

struct Trigger {
    microseconds at;
    EventFolding::Trigger what;
};

constexpr auto news = EventFolding::Trigger::news;
constexpr auto removal = EventFolding::Trigger::removal;
constexpr auto answer = EventFolding::Trigger::other;

// Plays triggers (times from a start) as the mirror's timer does: each arming replaces the
// last, and what is due at once is acted on before the next trigger. Gives the times acted at.
std::vector<microseconds> actions(const std::vector<Trigger>& triggers)
{
    const Clock::time_point start{};
    EventFolding folding;
    std::optional<Clock::time_point> due;
    std::vector<microseconds> acted;
    const auto actIfDue = [&](std::optional<Clock::time_point> now) {
        if (!due || (now && *due > *now)) return;
        acted.push_back(std::chrono::duration_cast<microseconds>(*due - start));
        folding.acted();
        due.reset();
    };
    for (const Trigger& trigger : triggers) {
        const Clock::time_point now = start + trigger.at;
        actIfDue(now);
        due = folding.dueAt(now, trigger.what);
        actIfDue(now);
    }
    actIfDue(std::nullopt);
    return acted;
}

std::vector<Trigger> evenly(microseconds from, microseconds gap, int count, EventFolding::Trigger what = news)
{
    std::vector<Trigger> triggers;
    for (int i = 0; i < count; ++i) triggers.push_back({from + i * gap, what});
    return triggers;
}

std::vector<Trigger> operator+(std::vector<Trigger> first, const std::vector<Trigger>& then)
{
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

struct Case {
    std::string name;
    std::vector<Trigger> triggers;
    std::size_t actionCount;
    microseconds lastAction;
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

class EventFoldingCases : public testing::TestWithParam<Case> {};

TEST_P(EventFoldingCases, ActsAtOnceOrFolds)
{
    const Case& c = GetParam();
    const std::vector<microseconds> acted = actions(c.triggers);
    ASSERT_EQ(acted.size(), c.actionCount);
    EXPECT_EQ(acted.back(), c.lastAction);
}

const std::vector<Trigger> fewEvents = evenly(0us, 50us, lone);
const microseconds fewEnd = (lone - 1) * 50us;
const std::vector<Trigger> streamedEvents = evenly(0us, 50us, lone + 10);
const microseconds streamEnd = (lone + 9) * 50us;

INSTANTIATE_TEST_SUITE_P(
    Folding, EventFoldingCases,
    testing::Values(
        Case{"ALoneEventAtOnce", {{0us, news}}, 1, 0us},
        Case{"TheFewOfOneDeviceEachAtOnce", fewEvents, lone, fewEnd},
        Case{"TheirAnswerAtOnce", fewEvents + evenly(fewEnd + 300us, 0us, 1, answer), lone + 1, fewEnd + 300us},
        Case{"MoreEventsFoldUntilTheServerIsQuiet", streamedEvents, lone + 1, streamEnd + quiet},
        Case{"AnAnswerAmidTheStreamIsFolded", streamedEvents + evenly(streamEnd + 300us, 0us, 1, answer), lone + 1,
             streamEnd + 300us + quiet},
        Case{"AnAnswerAfterTheStreamAtOnce", streamedEvents + evenly(streamEnd + 2 * quiet, 0us, 1, answer), lone + 2,
             streamEnd + 2 * quiet},
        Case{"AnEventAfterAQuietSpellAtOnceAgain", streamedEvents + evenly(streamEnd + 2 * quiet, 0us, 1), lone + 2,
             streamEnd + 2 * quiet},
        Case{"AnEventWithinTheQuietTimeStillFolded", streamedEvents + evenly(streamEnd + quiet / 2, 0us, 1), lone + 1,
             streamEnd + quiet / 2 + quiet},
        Case{"SpacedEventsNeverFold", evenly(0us, quiet, 3 * lone), 3 * lone, (3 * lone - 1) * quiet},
        Case{"AFewWithinTheQuietTimeOfEachOtherDoNotFold", evenly(0us, quiet / (lone - 2), 3 * lone), 3 * lone,
             (3 * lone - 1) * (quiet / (lone - 2))},
        Case{"AnswersAloneNeverFold", evenly(0us, 50us, 3 * lone, answer), 3 * lone, (3 * lone - 1) * 50us},
        Case{"ARemovalWaitsForQuiet", {{0us, removal}}, 1, quiet},
        Case{"RemovalsAFewMsApartAreFolded", evenly(0us, 3000us, 12, removal), 1, 11 * 3000us + quiet},
        Case{"NewsRightAfterARemovalAtOnce", evenly(0us, 0us, 1, removal) + evenly(300us, 50us, 5), 5, 500us}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// A server that never pauses: every trigger is acted on within the longest fold, and far
// fewer times than it triggers.
TEST(EventFolding, AStreamWithoutPauseIsActedOnAtLeastEveryLongestFold)
{
    const std::vector<Trigger> triggers = evenly(0us, 100us, 5000);
    const std::vector<microseconds> acted = actions(triggers);
    for (const auto& [at, what] : triggers) {
        const auto next = std::lower_bound(acted.begin(), acted.end(), at);
        ASSERT_NE(next, acted.end()) << at.count();
        EXPECT_LE(*next - at, longest) << at.count();
    }
    EXPECT_LT(acted.size(), triggers.size() / 10);
}

} // namespace
