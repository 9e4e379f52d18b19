// The layer's snapshot built from the server state: IDs, channel layouts, defaults, and
// which notifications a change between two snapshots deserves.

#include "platform/audio/PulseSnapshot.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <utility>

using namespace audio;

namespace {

PulseServerState twoDevices()
{
    // Both defaults sit on card 1, so both default IDs should name card.usb. null_out is a lone
    // sink and forms the second device.
    PulseServerState state;
    state.cards[1] = {"card.usb", "USB Headset", 1, 1}; // one sink and one source per profile
    state.sinks[5] = {"usb.stereo", "Stereo", 1, 2, false};
    state.sinks[6] = {"usb.surround", "Surround", 1, 6, false};
    state.sources[7] = {"usb.mic", "Mic", 1, 1, false};
    state.sources[8] = {"usb.stereo.monitor", "Monitor", 1, 2, true};
    state.sinks[9] = {"null_out", "Null Output", pulseNoIndex, 2, false};
    state.defaultSinkName = "usb.surround";
    state.defaultSourceName = "usb.mic";
    return state;
}

// Returns kAudioObjectUnknown when the snapshot lists no device with that UID.
AudioObjectID idOf(const HardwareSnapshot& snapshot, const std::string& uid)
{
    for (const auto& d : snapshot.devices)
        if (d.uid == uid) return d.id;
    return kAudioObjectUnknown;
}

} // namespace

TEST(PulseSnapshot, ListsDevicesWithLayoutsAndDefaults)
{
    PulseDeviceIds ids;
    const HardwareSnapshot snapshot = makeHardwareSnapshot(twoDevices(), ids);
    // Two devices: the card and null_out. Monitor 8 forms no device.
    ASSERT_EQ(snapshot.devices.size(), 2u);
    const DeviceSnapshot& usb = snapshot.devices[0];
    EXPECT_EQ(usb.uid, "card.usb");
    EXPECT_EQ(usb.name, "USB Headset");
    // The sinks are listed in index order, 5 then 6, which gives {2, 6}. Monitor 8 is not among
    // the input streams.
    EXPECT_EQ(usb.outputStreams, (std::vector<std::uint32_t>{2, 6}));
    EXPECT_EQ(usb.inputStreams, (std::vector<std::uint32_t>{1}));
    EXPECT_TRUE(usb.alive);
    // null_out has no source, so its input streams are empty.
    EXPECT_EQ(snapshot.devices[1].inputStreams, std::vector<std::uint32_t>{});
    EXPECT_EQ(snapshot.defaultOutput, usb.id);
    EXPECT_EQ(snapshot.defaultInput, usb.id);
}

TEST(PulseSnapshot, DefaultsThatNameNoDeviceAreZero)
{
    // Each name is set as both defaults. A monitor, an unknown name and an empty name all leave
    // both default IDs at zero.
    for (const char* source : {"usb.stereo.monitor", "unknown", ""}) {
        PulseServerState state = twoDevices();
        state.defaultSourceName = source;
        state.defaultSinkName = source;
        PulseDeviceIds ids;
        const HardwareSnapshot snapshot = makeHardwareSnapshot(state, ids);
        EXPECT_EQ(snapshot.defaultInput, kAudioObjectUnknown) << source;
        EXPECT_EQ(snapshot.defaultOutput, kAudioObjectUnknown) << source;
    }
}

TEST(PulseSnapshot, IdsAreUniqueNeverZeroOrOneAndStableWhileListed)
{
    PulseDeviceIds ids;
    PulseServerState state = twoDevices();
    const HardwareSnapshot first = makeHardwareSnapshot(state, ids);
    const AudioObjectID usb = idOf(first, "card.usb");
    const AudioObjectID null = idOf(first, "null_out");
    // Checked against kAudioObjectSystemObject, so the ID is neither the system object's ID nor
    // any ID below it.
    EXPECT_GT(usb, kAudioObjectSystemObject);
    EXPECT_GT(null, kAudioObjectSystemObject);
    EXPECT_NE(usb, null);

    // New server indices (a replug or a profile change) keep the device's ID.
    state.sinks.erase(5);
    // The stereo sink returns at index 15, and the lines below move the card from index 1 to 2 and
    // point its endpoints at the new index. Only the UID stays the same, and so does the ID.
    state.sinks[15] = {"usb.stereo", "Stereo", 1, 2, false};
    state.cards[2] = state.cards[1];
    state.cards.erase(1);
    for (auto* endpoints : {&state.sinks, &state.sources})
        for (auto& [index, e] : *endpoints)
            if (e.card == 1) e.card = 2;
    EXPECT_EQ(idOf(makeHardwareSnapshot(state, ids), "card.usb"), usb);

    // Gone and back: the same ID again, and in every later run too, so that an ID a stored
    // record still carries names that device or none.
    PulseServerState without = state;
    // This snapshot lacks null_out, so it reads as unlisted. Once the sink is back it gets its old
    // ID again.
    without.sinks.erase(9);
    EXPECT_EQ(idOf(makeHardwareSnapshot(without, ids), "null_out"), kAudioObjectUnknown);
    EXPECT_EQ(idOf(makeHardwareSnapshot(state, ids), "null_out"), null);
    // A fresh PulseDeviceIds, as in a later run, still gives both UIDs their earlier IDs, even
    // though it sees them in a different order.
    PulseDeviceIds nextRun;
    EXPECT_EQ(idOf(makeHardwareSnapshot(without, nextRun), "card.usb"), usb);
    EXPECT_EQ(idOf(makeHardwareSnapshot(state, nextRun), "null_out"), null);
}

TEST(PulseSnapshot, TwoUidsWhoseIdsClashNeverShareOne)
{
    // Find two UIDs with the same preferred ID (a birthday search over the 31-bit range).
    std::map<AudioObjectID, std::string> seen;
    std::pair<std::string, std::string> clash;
    // Tries "sink-0", "sink-1" and so on until two of them map to the same preferred ID, then
    // keeps that pair.
    for (int i = 0; clash.first.empty(); ++i) {
        const std::string uid = "sink-" + std::to_string(i);
        const auto [it, added] = seen.emplace(PulseDeviceIds::preferredId(uid), uid);
        if (!added) clash = {it->second, uid};
    }
    PulseDeviceIds ids;
    // The UID asked for first gets its preferred ID. The second gets a different ID above the
    // system object and no higher than 0x7FFFFFFF, and asking for it again returns the same ID, so
    // the resolved clash is remembered.
    const AudioObjectID first = ids.idFor(clash.first);
    const AudioObjectID second = ids.idFor(clash.second);
    EXPECT_EQ(first, PulseDeviceIds::preferredId(clash.first));
    EXPECT_NE(first, second);
    EXPECT_GT(second, kAudioObjectSystemObject);
    EXPECT_LE(second, AudioObjectID(0x7FFFFFFF));
    EXPECT_EQ(ids.idFor(clash.second), second);
}

TEST(PulseSnapshot, ChangesAnnounceOnlyWhatReallyChanged)
{
    struct Case {
        const char* what;
        std::function<void(PulseServerState&)> change;
        std::vector<AudioObjectPropertySelector> expected;
    };
    // A monitor added forms no device and so announces nothing. Moving the default within the same
    // card keeps the same device ID, so nothing is announced either. A default source that becomes
    // a monitor resolves to no device, which is a change of the default input.
    const Case cases[] = {
        {"nothing (a volume change, say)", [](PulseServerState&) {}, {}},
        {"a sink added", [](PulseServerState& s) { s.sinks[20] = {"new", "New", pulseNoIndex, 2, false}; },
         {kAudioHardwarePropertyDevices}},
        {"a card's sink removed", [](PulseServerState& s) { s.sinks.erase(5); }, {kAudioHardwarePropertyDevices}},
        {"the jack of a card's sink unplugged", [](PulseServerState& s) { s.sinks[5].unplugged = true; },
         {kAudioHardwarePropertyDevices}},
        {"a monitor added", [](PulseServerState& s) { s.sources[21] = {"x.monitor", "M", 1, 2, true}; }, {}},
        {"a description changed", [](PulseServerState& s) { s.sinks[9].description = "Renamed"; },
         {kAudioHardwarePropertyDevices}},
        {"the default sink moved to another sink of the same card",
         [](PulseServerState& s) { s.defaultSinkName = "usb.stereo"; }, {}},
        {"the default sink moved to another device", [](PulseServerState& s) { s.defaultSinkName = "null_out"; },
         {kAudioHardwarePropertyDefaultOutputDevice}},
        {"the default source became a monitor",
         [](PulseServerState& s) { s.defaultSourceName = "usb.stereo.monitor"; },
         {kAudioHardwarePropertyDefaultInputDevice}},
        {"the default device removed",
         [](PulseServerState& s) {
             // Both changes are announced, in the order Devices and then DefaultOutput, since
             // EXPECT_EQ compares the vectors element by element.
             s.sinks.erase(9);
             s.defaultSinkName = "null_out";
         },
         {kAudioHardwarePropertyDevices, kAudioHardwarePropertyDefaultOutputDevice}},
    };
    for (const Case& c : cases) {
        // Each case uses a fresh PulseDeviceIds, shared by its before and after snapshots, so a
        // difference can only come from the state itself.
        PulseDeviceIds ids;
        PulseServerState state = twoDevices();
        const HardwareSnapshot before = makeHardwareSnapshot(state, ids);
        c.change(state);
        const HardwareSnapshot after = makeHardwareSnapshot(state, ids);
        EXPECT_EQ(changedProperties(before, after), c.expected) << c.what;
    }
}

// Between removing the default sink and naming the next default the server still names the
// gone sink; listeners hear of the default once, when the server has chosen.
TEST(PulseSnapshot, ADefaultWhoseSinkWentIsAnnouncedOnceTheServerChoseTheNext)
{
    struct Step {
        const char* what;
        std::function<void(PulseServerState&)> change;
        std::vector<AudioObjectPropertySelector> announced;
        bool defaultOutputReadsNone;
    };
    const Step steps[] = {
        {"the default sink removed", [](PulseServerState& s) { s.sinks.erase(9); }, {kAudioHardwarePropertyDevices},
         true},
        {"a volume changed meanwhile", [](PulseServerState&) {}, {}, true},
        {"the server names the next default",
         [](PulseServerState& s) { s.defaultSinkName = "usb.stereo"; },
         {kAudioHardwarePropertyDefaultOutputDevice}, false},
    };
    // null_out is made the default, so removing it in the first step leaves the server naming a
    // sink that is gone.
    PulseServerState state = twoDevices();
    state.defaultSinkName = "null_out";
    PulseDeviceIds ids;
    HardwareSnapshot announced = makeHardwareSnapshot(state, ids);
    for (const Step& step : steps) {
        step.change(state);
        const HardwareSnapshot read = makeHardwareSnapshot(state, ids);
        // In the first step the raw read already shows no default output, yet only Devices is
        // announced: the announced default is held back until the server names the next one. The
        // third step then announces DefaultOutput once.
        const HardwareSnapshot announcing = withPendingDefaultsKept(read, state, announced);
        EXPECT_EQ(changedProperties(announced, announcing), step.announced) << step.what;
        EXPECT_EQ(read.defaultOutput == kAudioObjectUnknown, step.defaultOutputReadsNone) << step.what;
        // Each step compares against what was last announced, not against the last raw read.
        announced = announcing;
    }

    // Another sink of the same card taking over is no change of the default device at all.
    state = twoDevices();
    announced = makeHardwareSnapshot(state, ids);
    // Removing usb.surround leaves the server still naming a gone sink on card.usb. Only the
    // device list changes.
    state.sinks.erase(6); // usb.surround, the default
    HardwareSnapshot announcing = withPendingDefaultsKept(makeHardwareSnapshot(state, ids), state, announced);
    EXPECT_EQ(changedProperties(announced, std::exchange(announced, announcing)),
              std::vector<AudioObjectPropertySelector>{kAudioHardwarePropertyDevices});
    // The server then names another sink of the same card. That is still the same device ID, so
    // nothing is announced.
    state.defaultSinkName = "usb.stereo";
    announcing = withPendingDefaultsKept(makeHardwareSnapshot(state, ids), state, announced);
    EXPECT_EQ(changedProperties(announced, announcing), std::vector<AudioObjectPropertySelector>{});
}
