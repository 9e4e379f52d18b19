// Grouping of the server's cards, sinks and sources into devices, default resolution and
// the choice of sink or source when a device is made the default.

#include "platform/audio/PulseServerState.h"

#include <gtest/gtest.h>

using namespace audio;

namespace {

// Holds only the fields the tests compare, so anything else a device carries is ignored by
// operator==.
struct GroupedDevice {
    std::string uid;
    std::string name;
    std::vector<std::uint32_t> sinks;
    std::vector<std::uint32_t> sources;
    bool operator==(const GroupedDevice&) const = default;
};

// Lets gtest print a mismatched device as its UID, name, sinks and sources instead of as raw
// bytes.
void PrintTo(const GroupedDevice& d, std::ostream* os)
{
    *os << d.uid << " '" << d.name << "' sinks " << testing::PrintToString(d.sinks) << " sources "
        << testing::PrintToString(d.sources);
}

// Copies devices() in the order given, so EXPECT_EQ on the result also checks the order of the
// devices.
std::vector<GroupedDevice> grouped(const PulseServerState& state)
{
    std::vector<GroupedDevice> result;
    for (const auto& d : state.devices()) result.push_back({d.uid, d.name, d.sinks, d.sources});
    return result;
}

// An endpoint on no card (pulseNoIndex), not a monitor. Its description is the name plus "
// description", which the expected devices then carry as their name.
PulseEndpoint lone(const std::string& name, std::uint32_t channels = 2)
{
    return {name, name + " description", pulseNoIndex, channels, false};
}

PulseEndpoint onCard(const std::string& name, std::uint32_t card, std::uint32_t channels = 2)
{
    return {name, name + " description", card, channels, false};
}

// Marks the endpoint as a monitor, with 2 channels and the name "<sink>.monitor", so name lookups
// can reach it even though it never forms a device.
PulseEndpoint monitorOf(const std::string& sink, std::uint32_t card = pulseNoIndex)
{
    return {sink + ".monitor", "Monitor of " + sink, card, 2, true};
}

// A USB headset card (a stereo and a 5.1 sink, a mono mic, the sinks' monitors), a card
// whose profile is off, a lone null sink and a lone null source.
PulseServerState desk()
{
    PulseServerState state;
    state.cards[3] = {"alsa_card.usb-Headset", "USB Headset"};
    // Card 7 has no sink or source at all, so it must never appear as a device.
    state.cards[7] = {"alsa_card.pci-HDMI", "HDMI Audio"};
    state.sinks[10] = onCard("alsa_output.usb-Headset.analog-stereo", 3, 2);
    // The card's two sinks have 2 and 6 channels. Unless the current default is one of them, the
    // choice of which to make default falls on the 6-channel sink.
    state.sinks[11] = onCard("alsa_output.usb-Headset.surround-51", 3, 6);
    state.sinks[12] = lone("null_out");
    state.sources[20] = monitorOf("alsa_output.usb-Headset.analog-stereo", 3);
    state.sources[21] = onCard("alsa_input.usb-Headset.mono", 3, 1);
    state.sources[22] = monitorOf("null_out");
    state.sources[23] = lone("null_in", 1);
    state.sources[24] = monitorOf("alsa_output.usb-Headset.surround-51", 3);
    return state;
}

} // namespace

TEST(PulseServerState, GroupsCardsAndLoneEndpointsIntoDevices)
{
    struct Case {
        const char* what;
        std::function<void(PulseServerState&)> change;
        std::vector<GroupedDevice> expected;
    };
    // Monitors 20 and 24 are left out of the headset, so its only source is 21.
    const GroupedDevice headset{"alsa_card.usb-Headset", "USB Headset", {10, 11}, {21}};
    const GroupedDevice nullOut{"null_out", "null_out description", {12}, {}};
    const GroupedDevice nullIn{"null_in", "null_in description", {}, {23}};
    const Case cases[] = {
        {"cards first, then lone sinks, then lone sources; monitors and empty cards never",
         [](PulseServerState&) {}, {headset, nullOut, nullIn}},
        {"a card left with monitors only is no device",
         [](PulseServerState& s) {
             // Removing every non-monitor endpoint of card 3 leaves it with only the monitors 20
             // and 24.
             s.sinks.erase(10);
             s.sinks.erase(11);
             s.sources.erase(21);
         },
         {nullOut, nullIn}},
        {"a card with a source only is an input device",
         [](PulseServerState& s) {
             s.sinks.erase(10);
             s.sinks.erase(11);
         },
         {{"alsa_card.usb-Headset", "USB Headset", {}, {21}}, nullOut, nullIn}},
        {"an endpoint on a card not known yet waits for the card",
         [](PulseServerState& s) { s.cards.erase(3); }, {nullOut, nullIn}},
        {"an empty description falls back to the UID",
         [](PulseServerState& s) { s.sinks[12].description.clear(); },
         {headset, {"null_out", "null_out", {12}, {}}, nullIn}},
        {"a lone endpoint named like a card joins it instead of duplicating its UID",
         [](PulseServerState& s) { s.sinks[12].name = "alsa_card.usb-Headset"; },
         {{"alsa_card.usb-Headset", "USB Headset", {10, 11, 12}, {21}}, nullIn}},
        {"nothing listed", [](PulseServerState& s) { s = {}; }, {}},
    };
    // Each case starts from a fresh desk(), so changes made in one case never carry over to the
    // next.
    for (const Case& c : cases) {
        PulseServerState state = desk();
        c.change(state);
        EXPECT_EQ(grouped(state), c.expected) << c.what;
    }
}

TEST(PulseServerState, ResolvesTheDeviceHoldingADefaultByName)
{
    struct Case {
        bool input;
        std::string endpoint;
        std::optional<std::string> uid;
    };
    // Each case gives a direction, the default endpoint's name and the device UID expected to hold
    // it, or nullopt when none does.
    const Case cases[] = {
        {false, "alsa_output.usb-Headset.surround-51", "alsa_card.usb-Headset"},
        {false, "null_out", "null_out"},
        {true, "alsa_input.usb-Headset.mono", "alsa_card.usb-Headset"},
        {true, "null_in", "null_in"},
        {true, "null_out.monitor", std::nullopt},        // a monitor is never a device
        {false, "gone_since", std::nullopt},             // unknown: no default, never a guess
        {false, "", std::nullopt},                       // the server has none
        {true, "null_out", std::nullopt},                // names are looked up in their own direction
    };
    // The lookups only read the state, so a single const state serves every case.
    const PulseServerState state = desk();
    for (const Case& c : cases)
        EXPECT_EQ(state.deviceUidHolding(c.input, c.endpoint), c.uid) << c.endpoint << " input " << c.input;
}

TEST(PulseServerState, ChoosesTheSinkOrSourceToMakeDefault)
{
    struct Case {
        const char* what;
        bool input;
        std::string deviceUid;
        std::string currentDefault;
        std::optional<std::string> chosen;
    };
    // In the first case the current default null_out belongs to another device, so the sink with
    // the most channels wins: surround-51 with 6 over analog-stereo with 2. In the second case the
    // current default is already on the card and is kept, even though it has fewer channels.
    const Case cases[] = {
        {"the sink with the most channels", false, "alsa_card.usb-Headset", "null_out",
         "alsa_output.usb-Headset.surround-51"},
        {"the current default when it belongs to the device", false, "alsa_card.usb-Headset",
         "alsa_output.usb-Headset.analog-stereo", "alsa_output.usb-Headset.analog-stereo"},
        {"a lone sink is its own", false, "null_out", "", "null_out"},
        {"sources skip monitors", true, "alsa_card.usb-Headset", "", "alsa_input.usb-Headset.mono"},
        {"a device without that direction has none", true, "null_out", "", std::nullopt},
        {"an unknown device has none", false, "alsa_card.gone", "", std::nullopt},
    };
    for (const Case& c : cases) {
        PulseServerState state = desk();
        (c.input ? state.defaultSourceName : state.defaultSinkName) = c.currentDefault;
        EXPECT_EQ(state.defaultEndpointFor(c.input, c.deviceUid), c.chosen) << c.what;
    }
}

TEST(PulseServerState, TieOnChannelsChoosesTheLowestIndex)
{
    // The sinks are inserted as index 9 and then index 4, both with 2 channels. "a" at index 4
    // wins, so the tie is settled by index and not by the order of insertion.
    PulseServerState state;
    state.cards[1] = {"card", "Card"};
    state.sinks[9] = onCard("b", 1, 2);
    state.sinks[4] = onCard("a", 1, 2);
    EXPECT_EQ(state.defaultEndpointFor(false, "card"), "a");
}

// The server will not make an endpoint with nothing plugged in the default while another one
// can be, so such an endpoint must neither make a device nor be the one a write picks.
TEST(PulseServerState, UnpluggedEndpointsFormNoDevice)
{
    struct Case {
        const char* what;
        std::function<void(PulseServerState&)> unplug;
        std::vector<GroupedDevice> expected;
    };
    const GroupedDevice nullOut{"null_out", "null_out description", {12}, {}};
    const GroupedDevice nullIn{"null_in", "null_in description", {}, {23}};
    const Case cases[] = {
        {"one sink of a card", [](PulseServerState& s) { s.sinks[11].unplugged = true; },
         {{"alsa_card.usb-Headset", "USB Headset", {10}, {21}}, nullOut, nullIn}},
        {"every sink and source of a card",
         [](PulseServerState& s) {
             // With both sinks and the only real source unplugged, card 3 keeps nothing but
             // monitors and so forms no device.
             s.sinks[10].unplugged = s.sinks[11].unplugged = true;
             s.sources[21].unplugged = true;
         },
         {nullOut, nullIn}},
        {"a lone sink", [](PulseServerState& s) { s.sinks[12].unplugged = true; },
         {{"alsa_card.usb-Headset", "USB Headset", {10, 11}, {21}}, nullIn}},
    };
    for (const Case& c : cases) {
        PulseServerState state = desk();
        c.unplug(state);
        EXPECT_EQ(grouped(state), c.expected) << c.what;
    }

    PulseServerState state = desk();
    state.sinks[11].unplugged = true; // the 5.1 sink, which has the most channels
    // With the 6-channel sink unplugged, the stereo sink is the only plugged sink left on the
    // card, so it is chosen.
    EXPECT_EQ(state.defaultEndpointFor(false, "alsa_card.usb-Headset"), "alsa_output.usb-Headset.analog-stereo");
    state.sinks[12].unplugged = true;
    // Even when the server names the unplugged null_out as the default, it resolves to no device
    // and is never picked for a write.
    state.defaultSinkName = "null_out"; // the server's pick when nothing else is plugged in
    EXPECT_EQ(state.deviceUidHolding(false, "null_out"), std::nullopt);
    EXPECT_EQ(state.defaultEndpointFor(false, "null_out"), std::nullopt);
}

TEST(PulseServerState, APlaceholderSinkIsNoDeviceAndNoDefault)
{
    PulseServerState state = desk();
    // A placeholder is treated like an unplugged sink: it drops out of the devices, its name as
    // default resolves to nothing, and no write picks it.
    state.sinks[12].placeholder = true;
    state.defaultSinkName = state.sinks[12].name;
    const auto devices = grouped(state);
    EXPECT_TRUE(std::none_of(devices.begin(), devices.end(), [](const GroupedDevice& d) { return d.uid == "null_out"; }));
    EXPECT_EQ(state.deviceUidHolding(false, state.defaultSinkName), std::nullopt);
    EXPECT_EQ(state.defaultEndpointFor(false, "null_out"), std::nullopt);
}
