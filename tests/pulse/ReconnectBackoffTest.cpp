// The pace of reconnects to a server that ends every connection before its listing, and which
// of those failures are said in the log.

#include "platform/audio/ReconnectBackoff.h"

#include <gtest/gtest.h>

#include <vector>

using audio::ReconnectBackoff;
using std::chrono::milliseconds;

namespace {

struct BackoffCase {
    const char* name;
    int failures;
    int listedAfter; // failures before a listing gets through; -1: none does
    std::vector<long long> delaysMs; // the first failures' delays, in order
    std::vector<long long> reported; // the failures counted when a line is due
    friend void PrintTo(const BackoffCase& c, std::ostream* os) { *os << c.name; }
};

const BackoffCase kCases[] = {
    {"DoublesUpToTheBound", 8, -1, {1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000}, {1, 2, 4, 8}},
    {"AListingStartsItOver", 6, 3, {1000, 2000, 4000, 1000, 2000, 4000}, {1, 2, 1, 2}},
    {"AnHourOfFailuresIsSaidSevenTimes", 120, -1, {1000, 2000, 4000, 8000, 16000, 30000}, {1, 2, 4, 8, 16, 32, 64}},
};

class ReconnectBackoffRule : public testing::TestWithParam<BackoffCase> {};

TEST_P(ReconnectBackoffRule, DelaysAndReports)
{
    const BackoffCase& c = GetParam();
    ReconnectBackoff backoff(milliseconds(1000), milliseconds(30'000));
    std::vector<long long> delays;
    std::vector<long long> reported;
    for (int i = 0; i < c.failures; ++i) {
        if (i == c.listedAfter) backoff.listed();
        delays.push_back(backoff.listingFailed().count());
        if (backoff.isWorthReporting()) reported.push_back(backoff.failuresInARow());
    }
    delays.resize(c.delaysMs.size());
    EXPECT_EQ(delays, c.delaysMs);
    EXPECT_EQ(reported, c.reported);
}

INSTANTIATE_TEST_SUITE_P(Reconnects, ReconnectBackoffRule, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReconnectBackoff, NothingIsReportedBeforeAFailure)
{
    ReconnectBackoff backoff(milliseconds(1000), milliseconds(30'000));
    EXPECT_FALSE(backoff.isWorthReporting());
    backoff.listingFailed();
    backoff.listed();
    EXPECT_FALSE(backoff.isWorthReporting());
    EXPECT_EQ(backoff.failuresInARow(), 0);
}

} // namespace
