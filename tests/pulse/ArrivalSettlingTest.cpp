// A sink or source that has just appeared is asked for at once, unless objects have lately
// come and gone within the settle time: then only once it has stayed that long.

#include "platform/audio/ArrivalSettling.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace audio;
using namespace std::chrono_literals;
using Clock = ArrivalSettling::Clock;

namespace {

// The first field tells sinks from sources. sink7 and source7 share index 7 but are different
// keys.
const ArrivalSettling::Key sink7{1, 7};
const ArrivalSettling::Key sink8{1, 8};
const ArrivalSettling::Key source7{2, 7};

struct Step {
    enum { arrive, remove } what;
    ArrivalSettling::Key object;
    std::chrono::milliseconds at;
};

struct Case {
    std::string name;
    std::vector<Step> history;
    ArrivalSettling::Key asked;
    std::chrono::milliseconds askedAt;
    std::optional<std::chrono::milliseconds> notBefore; // none: at once
};

class ArrivalSettlingCases : public testing::TestWithParam<Case> {};

TEST_P(ArrivalSettlingCases, TellsWhenTheObjectMayBeAsked)
{
    const Case& c = GetParam();
    // Every step is an offset from this one instant, so expected time points are exact whatever
    // the real clock does.
    const Clock::time_point start = Clock::now();
    ArrivalSettling settling;
    // History is replayed in order. A removal is matched against the earlier arrival of the same
    // key.
    for (const Step& step : c.history) {
        if (step.what == Step::arrive)
            settling.arrived(step.object, start + step.at);
        else
            settling.removed(step.object, start + step.at);
    }
    // Yields nullopt when the object may be asked now. Otherwise it yields the earliest time it
    // may be asked.
    const auto notBefore = settling.askNotBefore(c.asked, start + c.askedAt);
    if (c.notBefore)
        EXPECT_EQ(notBefore, start + *c.notBefore);
    else
        EXPECT_EQ(notBefore, std::nullopt);
}

// Settle time decides when a life was short enough to count as churn. Churn memory decides how
// long that churn keeps delaying new arrivals.
constexpr auto settle = ArrivalSettling::settleTime;
constexpr auto memory = ArrivalSettling::churnMemory;

// Worked case: sink7 lives from 0 to 20 ms, shorter than the settle time, so sink8 arriving at 40
// ms may not be asked until 40 ms plus settle. A life lasting exactly settle is no churn. Churn
// older than its memory is forgotten. A source waits after a sink's churn just as a sink does. A
// key that never arrived is asked at once. A reused index (sink7 at 1020 ms) counts as a new
// arrival after sink8's short life.
INSTANTIATE_TEST_SUITE_P(
    Churn, ArrivalSettlingCases,
    testing::Values(
        Case{"ANewSinkWithoutChurnAtOnce", {{Step::arrive, sink7, 0ms}}, sink7, 5ms, std::nullopt},
        Case{"AfterAShortLifeANewSinkWaits",
             {{Step::arrive, sink7, 0ms}, {Step::remove, sink7, 20ms}, {Step::arrive, sink8, 40ms}},
             sink8,
             45ms,
             40ms + settle},
        Case{"ItsSourceWaitsAlike",
             {{Step::arrive, sink7, 0ms}, {Step::remove, sink7, 20ms}, {Step::arrive, source7, 40ms}},
             source7,
             45ms,
             40ms + settle},
        Case{"OnceSettledAtOnce",
             {{Step::arrive, sink7, 0ms}, {Step::remove, sink7, 20ms}, {Step::arrive, sink8, 40ms}},
             sink8,
             40ms + settle,
             std::nullopt},
        Case{"ALongerLifeIsNoChurn",
             {{Step::arrive, sink7, 0ms}, {Step::remove, sink7, settle}, {Step::arrive, sink8, settle + 20ms}},
             sink8,
             settle + 25ms,
             std::nullopt},
        Case{"TheChurnIsForgottenAfterItsMemory",
             {{Step::arrive, sink7, 0ms}, {Step::remove, sink7, 20ms}, {Step::arrive, sink8, 20ms + memory}},
             sink8,
             25ms + memory,
             std::nullopt},
        Case{"AnObjectListedBeforeIsNoArrival",
             {{Step::arrive, sink7, 0ms}, {Step::remove, sink7, 20ms}},
             sink8,
             30ms,
             std::nullopt},
        Case{"AnIndexUsedAgainArrivesAgain",
             {{Step::arrive, sink7, 0ms},
              {Step::remove, sink7, 20ms},
              {Step::arrive, sink8, 1000ms},
              {Step::remove, sink8, 1010ms},
              {Step::arrive, sink7, 1020ms}},
             sink7,
             1025ms,
             1020ms + settle}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

} // namespace
