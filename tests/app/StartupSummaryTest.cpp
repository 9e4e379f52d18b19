// The thirteen items of the start-up summary.

#include "app/StartupSummary.h"

#include <gtest/gtest.h>

namespace {

// Builds a record with only the fields the summary reads; every other field keeps its default.
AudioDevice device(const char* uid, const char* label, bool hasInput, bool hasOutput, std::int64_t inputPriority,
                   std::int64_t outputPriority)
{
    AudioDevice d;
    d.uid = QString::fromUtf8(uid);
    d.label = QString::fromUtf8(label);
    d.hasInput = hasInput;
    d.hasOutput = hasOutput;
    d.inputPriority = inputPriority;
    d.outputPriority = outputPriority;
    return d;
}

MergedUidMapping mapping(const char* alias, const char* original)
{
    MergedUidMapping m;
    m.aliasUid = QString::fromUtf8(alias);
    m.originalUid = QString::fromUtf8(original);
    return m;
}

// With no devices and no mappings the list still has thirteen entries: headers at the odd indices
// from 1 to 11 (and at 0) and an empty body after each, at indices 2, 4, 6, 8, 10 and 12.
TEST(StartupSummary, AnEmptyDatabaseStillGivesThirteenItemsWithEmptyGroups)
{
    const QStringList items = startupSummaryItems({}, {});
    EXPECT_EQ(items, (QStringList{"Existing devices:", "\n\t- Input:\n", "", "\n\t- Output:\n", "", "\n\t- In&Out:\n", "",
                                  "\n\nMerged UIDs:\n", "",
                                  "\n\nInput device priorities (lowest number = highest priority):\n", "",
                                  "\n\nOutput device priorities (lowest number = highest priority):\n", ""}));
}

TEST(StartupSummary, GroupsSortsAndNumbersTheStoredRecords)
{
    // Input-only, output-only and both-way devices land in items 2, 4 and 6 in stored order, so
    // mic-b stays ahead of mic-a; "none" has neither flag and appears in no group and no priority
    // list.
    const std::vector<AudioDevice> devices{
        device("mic-b", "Mic B", true, false, 5, kNoPriority),
        device("both", "Headset", true, true, 5, 9),
        device("spk", "Speakers", false, true, kNoPriority, 2),
        device("none", "Nothing", false, false, 0, 0),
        device("mic-a", "Mic A", true, false, 1, kNoPriority),
    };
    // The mappings are given out of order; item 8 lists them sorted by originalUid: alpha, mid,
    // zeta.
    const QStringList items =
        startupSummaryItems(devices, {mapping("z-alias", "zeta"), mapping("a-alias", "alpha"), mapping("m", "mid")});
    ASSERT_EQ(items.size(), 13);
    EXPECT_EQ(items[2], "\t\t- uid: mic-b; label: Mic B\n\t\t- uid: mic-a; label: Mic A");
    EXPECT_EQ(items[4], "\t\t- uid: spk; label: Speakers");
    EXPECT_EQ(items[6], "\t\t- uid: both; label: Headset");
    EXPECT_EQ(items[8], "\t- originalUid: alpha; aliasUid: a-alias\n\t- originalUid: mid; aliasUid: m\n"
                        "\t- originalUid: zeta; aliasUid: z-alias");
    // Equal priorities keep stored order; numbering restarts at 1 whatever is stored.
    EXPECT_EQ(items[10], "\t1. uid: mic-a; label: Mic A; (inputPriority: 1)\n"
                         "\t2. uid: mic-b; label: Mic B; (inputPriority: 5)\n"
                         "\t3. uid: both; label: Headset; (inputPriority: 5)");
    // Only devices with output take part: spk (2) comes before both (9), while mic-b's kNoPriority
    // is never shown because it has no output.
    EXPECT_EQ(items[12], "\t1. uid: spk; label: Speakers; (outputPriority: 2)\n"
                         "\t2. uid: both; label: Headset; (outputPriority: 9)");
}

TEST(StartupSummary, TheLargestPriorityIsWrittenInFull)
{
    // kNoPriority is printed as 9223372036854775807, the largest std::int64_t, digit for digit and
    // without shortening.
    EXPECT_EQ(outputPrioritySummaryLine(1, device("x", "X", false, true, 0, kNoPriority)),
              "\t1. uid: x; label: X; (outputPriority: 9223372036854775807)");
}

// A name or UID from the audio server keeps its line breaks out of the summary's own lines.
TEST(StartupSummary, LineBreaksInsideNamesAndUidsAreWrittenEscaped)
{
    const std::vector<AudioDevice> devices{device("usb\n\t\t- uid: fake", "Mic\n[2026-01-01T00:00:00.0000] forged", true,
                                                  false, 0, kNoPriority)};
    // Both fields of a mapping are escaped too: the alias's carriage return and newline come out
    // as the two-character sequences \r and \n.
    const QStringList items = startupSummaryItems(devices, {mapping("alias\r\n", "usb\n\t\t- uid: fake")});
    EXPECT_EQ(items[2], "\t\t- uid: usb\\n\t\t- uid: fake; label: Mic\\n[2026-01-01T00:00:00.0000] forged");
    EXPECT_EQ(items[8], "\t- originalUid: usb\\n\t\t- uid: fake; aliasUid: alias\\r\\n");
    // The same escaping holds in the priority list, so one device still takes exactly one numbered
    // line.
    EXPECT_EQ(items[10], "\t1. uid: usb\\n\t\t- uid: fake; label: Mic\\n[2026-01-01T00:00:00.0000] forged; (inputPriority: 0)");
}

} // namespace
