// A device, or one direction of it, that the server stops listing stays listed as it was
// for the grace, as a profile switch removes and re-creates a card's sinks and sources.

#include "platform/audio/DeviceHold.h"
#include "platform/audio/PulseSnapshot.h"

#include <gtest/gtest.h>

#include <functional>

using namespace audio;
using namespace std::chrono_literals;

namespace {

// Steps at exactly 500 ms after a miss already see the held entry dropped, so expiry is reached at
// the grace, not after it.
constexpr auto grace = 500ms;

DeviceSnapshot device(AudioObjectID id, const std::string& uid, std::vector<std::uint32_t> in,
                      std::vector<std::uint32_t> out)
{
    // name is set equal to uid; only UIDs, stream lists and defaults matter to these checks.
    return {.id = id, .uid = uid, .name = uid, .inputStreams = std::move(in), .outputStreams = std::move(out)};
}

// A headset offering output and microphone, the default of both; a speaker.
HardwareSnapshot desk()
{
    HardwareSnapshot snapshot;
    // Headset: ID 7, input stream 1, output stream 2. Speaker: ID 9, output stream 2.
    snapshot.devices = {device(7, "headset", {1}, {2}), device(9, "speaker", {}, {2})};
    snapshot.defaultInput = 7;
    snapshot.defaultOutput = 7;
    return snapshot;
}

struct Published {
    std::vector<std::string> uids;
    bool headsetHasInput;
    AudioObjectID defaultInput;
    AudioObjectID defaultOutput;
};

Published describe(const HardwareSnapshot& s)
{
    // headsetHasInput stays false when no headset is listed at all.
    Published p{{}, false, s.defaultInput, s.defaultOutput};
    for (const auto& d : s.devices) {
        p.uids.push_back(d.uid);
        if (d.uid == "headset") p.headsetHasInput = !d.inputStreams.empty();
    }
    return p;
}

} // namespace

TEST(DeviceHold, KeepsWhatTheServerStoppedListingForTheGrace)
{
    struct Step {
        const char* what;
        std::chrono::milliseconds at;
        std::function<void(HardwareSnapshot&)> server; // applied to desk()
        std::vector<std::string> uids;
        bool headsetHasInput;
        AudioObjectID defaultInput;
        AudioObjectID defaultOutput;
        bool holding;
    };
    // Drops the headset (the first entry), leaving the speaker as default output and no default
    // input.
    const auto gone = [](HardwareSnapshot& s) {
        s.devices.erase(s.devices.begin());
        s.defaultInput = 0;
        s.defaultOutput = 9;
    };
    const auto outputOnly = [](HardwareSnapshot& s) {
        s.devices[0].inputStreams.clear();
        s.defaultInput = 0;
    };
    // Same device under a new ID (11) and UID, which the held old UID must not outlast.
    const auto replugged = [](HardwareSnapshot& s) { // the server names it anew
        s.devices[0].id = 11;
        s.devices[0].uid = "headset-port2";
        s.defaultInput = 11;
        s.defaultOutput = 9;
    };
    const auto goneAndAnother = [&](HardwareSnapshot& s) {
        gone(s);
        s.devices.push_back(device(12, "dock", {1}, {2}));
    };
    struct Scenario {
        const char* what;
        std::vector<Step> steps;
        bool microphoneExpected = false; // the card's new profile has one
    };
    // A held device is listed after the server's current ones, e.g. {"speaker", "headset"}. Once
    // back, the order follows the server again.
    const Scenario scenarios[] = {
        {"a profile switch with a gap of 0.3 s",
         {{"the card's endpoints removed", 0ms, gone, {"speaker", "headset"}, true, 7, 7, true},
          {"still away", 300ms, gone, {"speaker", "headset"}, true, 7, 7, true},
          {"back", 320ms, [](HardwareSnapshot&) {}, {"headset", "speaker"}, true, 7, 7, false}}},
        {"an unplug",
         {{"removed", 0ms, gone, {"speaker", "headset"}, true, 7, 7, true},
          {"the grace has run out", 500ms, gone, {"speaker"}, false, 0, 9, false},
          {"back later: a device like any other", 900ms, [](HardwareSnapshot&) {}, {"headset", "speaker"}, true, 7,
           7, false}}},
        {"the card's new profile has a microphone that is slow to come",
         {{"microphone removed", 0ms, outputOnly, {"headset", "speaker"}, true, 7, 7, true},
          {"the grace has run out", 600ms, outputOnly, {"headset", "speaker"}, false, 0, 7, false}},
         true},
        {"a profile without microphone: it goes at once, the output stays",
         {{"microphone removed", 0ms, outputOnly, {"headset", "speaker"}, false, 0, 7, false}}},
        {"the whole headset away: its microphone is held with it, whatever the profile says",
         {{"removed", 0ms, gone, {"speaker", "headset"}, true, 7, 7, true},
          {"back without microphone", 100ms, outputOnly, {"headset", "speaker"}, false, 0, 7, false}}},
        {"replugged into another port, where the server names it anew: the old one goes when it comes",
         {{"removed", 0ms, gone, {"speaker", "headset"}, true, 7, 7, true},
          {"back under a new UID", 300ms, replugged, {"headset-port2", "speaker"}, false, 11, 9, false}}},
        {"another device coming meanwhile is no replug",
         {{"removed", 0ms, gone, {"speaker", "headset"}, true, 7, 7, true},
          {"a dock plugged in", 300ms, goneAndAnother, {"speaker", "dock", "headset"}, true, 7, 7, true}}},
        {"the grace counts from the first miss, not from each change",
         {{"removed", 0ms, gone, {"speaker", "headset"}, true, 7, 7, true},
          {"something else changed", 400ms, gone, {"speaker", "headset"}, true, 7, 7, true},
          {"0.5 s after the first miss", 500ms, gone, {"speaker"}, false, 0, 9, false}}},
    };
    // Each scenario gets a fresh hold. Each step rebuilds the server side from desk() and feeds
    // the previous published snapshot back in.
    for (const Scenario& scenario : scenarios) {
        DeviceHold hold;
        // Times are offsets from a fixed point 10 s past the clock's zero, so the steps' "at"
        // values are exact.
        const auto start = DeviceHold::Clock::time_point{} + 10s;
        HardwareSnapshot published = desk();
        for (const Step& step : scenario.steps) {
            HardwareSnapshot server = desk();
            step.server(server);
            // The callback tells whether a direction is still expected. Answering true for input
            // holds a missing microphone for the grace; false drops it at once, as the fourth
            // scenario checks.
            published = hold.apply(server, published, start + step.at, grace,
                                   [&](const std::string&, bool input) { return input && scenario.microphoneExpected; });
            const Published seen = describe(published);
            const std::string where = std::string(scenario.what) + ": " + step.what;
            EXPECT_EQ(seen.uids, step.uids) << where;
            EXPECT_EQ(seen.headsetHasInput, step.headsetHasInput) << where;
            EXPECT_EQ(seen.defaultInput, step.defaultInput) << where;
            EXPECT_EQ(seen.defaultOutput, step.defaultOutput) << where;
            EXPECT_EQ(hold.holding(), step.holding) << where;
        }
    }
}

TEST(DeviceHold, AHeldDeviceIsNoChangeToAnnounceAndExpiresOnTime)
{
    DeviceHold hold;
    const auto start = DeviceHold::Clock::time_point{} + 10s;
    const HardwareSnapshot before = desk();
    HardwareSnapshot server = desk();
    server.devices[0].outputStreams.clear(); // the sink re-created a moment later
    const auto expected = [](const std::string&, bool) { return true; };
    const HardwareSnapshot during = hold.apply(server, before, start, grace, expected);
    // The held snapshot keeps the sink's output stream, so nothing differs from before.
    EXPECT_TRUE(changedProperties(before, during).empty());
    EXPECT_EQ(hold.nextExpiry(grace), start + grace);
    EXPECT_EQ(hold.apply(desk(), during, start + 20ms, grace, expected).devices[0].outputStreams,
              std::vector<std::uint32_t>{2});
    // The device came back within the grace, so no expiry is pending.
    EXPECT_EQ(hold.nextExpiry(grace), std::nullopt);
}
