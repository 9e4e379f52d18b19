// Grouping of the server's cards, sinks and sources into devices, default resolution and
// the choice of sink or source when a device is made the default.

#include "platform/audio/PulseServerState.h"

#include <gtest/gtest.h>

using namespace audio;

namespace {

struct GroupedDevice {
    std::string uid;
    std::string name;
    std::vector<std::uint32_t> sinks;
    std::vector<std::uint32_t> sources;
    bool operator==(const GroupedDevice&) const = default;
};

void PrintTo(const GroupedDevice& d, std::ostream* os)
{
    *os << d.uid << " '" << d.name << "' sinks " << testing::PrintToString(d.sinks) << " sources "
        << testing::PrintToString(d.sources);
}

std::vector<GroupedDevice> grouped(const PulseServerState& state)
{
    std::vector<GroupedDevice> result;
    for (const auto& d : state.devices()) result.push_back({d.uid, d.name, d.sinks, d.sources});
    return result;
}

PulseEndpoint lone(const std::string& name, std::uint32_t channels = 2)
{
    return {name, name + " description", pulseNoIndex, channels, false};
}

PulseEndpoint onCard(const std::string& name, std::uint32_t card, std::uint32_t channels = 2)
{
    return {name, name + " description", card, channels, false};
}

PulseEndpoint monitorOf(const std::string& sink, std::uint32_t card = pulseNoIndex)
{
    return {sink + ".monitor", "Monitor of " + sink, card, 2, true};
}

// A USB headset card (one sink and one source in each profile; met here between a stereo
// and a 5.1 profile, with both sinks up), a mono mic, the sinks' monitors), a card whose
// profile is off, a lone null sink and a lone null source.
PulseServerState desk()
{
    PulseServerState state;
    state.cards[3] = {"alsa_card.usb-Headset", "USB Headset", 1, 1};
    state.cards[7] = {"alsa_card.pci-HDMI", "HDMI Audio", 1, 0};
    state.sinks[10] = onCard("alsa_output.usb-Headset.analog-stereo", 3, 2);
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
    const GroupedDevice headset{"alsa_card.usb-Headset", "USB Headset", {10, 11}, {21}};
    const GroupedDevice nullOut{"null_out", "null_out description", {12}, {}};
    const GroupedDevice nullIn{"null_in", "null_in description", {}, {23}};
    const Case cases[] = {
        {"cards first, then lone sinks, then lone sources; monitors and empty cards never",
         [](PulseServerState&) {}, {headset, nullOut, nullIn}},
        {"a card left with monitors only is no device",
         [](PulseServerState& s) {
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
    PulseServerState state;
    state.cards[1] = {"card", "Card", 1, 0};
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
    EXPECT_EQ(state.defaultEndpointFor(false, "alsa_card.usb-Headset"), "alsa_output.usb-Headset.analog-stereo");
    state.sinks[12].unplugged = true;
    state.defaultSinkName = "null_out"; // the server's pick when nothing else is plugged in
    EXPECT_EQ(state.deviceUidHolding(false, "null_out"), std::nullopt);
    EXPECT_EQ(state.defaultEndpointFor(false, "null_out"), std::nullopt);
}

namespace {

// A laptop card whose profile lists speakers, headphones and an HDMI output as sinks of their
// own, a Bluetooth headset card, and a card the server describes no profiles for.
PulseServerState laptop()
{
    PulseServerState state;
    state.cards[1] = {"alsa_card.pci-0000_00_1f.3", "Built-in Audio", 4, 2};
    state.sinks[10] = onCard("alsa_output.pci.HiFi__hw_0__sink", 1); // speakers
    state.sinks[11] = onCard("alsa_output.pci.HiFi__hw_1__sink", 1); // headphones
    state.sinks[12] = onCard("alsa_output.pci.HiFi__hw_3__sink", 1); // HDMI 1
    state.sources[20] = onCard("alsa_input.pci.HiFi__hw_0__source", 1, 2);
    state.sources[21] = monitorOf("alsa_output.pci.HiFi__hw_0__sink", 1);
    state.cards[2] = {"bluez_card.00_11_22_33_44_55", "Headphones", 1, 1};
    state.sinks[13] = onCard("bluez_output.00_11_22_33_44_55.a2dp-sink", 2);
    return state;
}

std::vector<std::string> uids(const PulseServerState& state)
{
    std::vector<std::string> result;
    for (const auto& d : state.devices()) result.push_back(d.uid);
    return result;
}

} // namespace

// A card whose profiles hold one sink and one source at most is one device under the card's
// name (so a headset keeps it through profile switches and databases that stored the card
// keep their records); every sink and source of any other card is a device of its own.
TEST(PulseServerState, OneDeviceCardsAndCardsOfSeveralEndpoints)
{
    struct Case {
        const char* what;
        std::function<void(PulseServerState&)> change;
        std::vector<GroupedDevice> expected;
    };
    const GroupedDevice headphones{"bluez_card.00_11_22_33_44_55", "Headphones", {13}, {}};
    const GroupedDevice speakers{"alsa_output.pci.HiFi__hw_0__sink", "alsa_output.pci.HiFi__hw_0__sink description",
                                 {10}, {}};
    const GroupedDevice phones{"alsa_output.pci.HiFi__hw_1__sink", "alsa_output.pci.HiFi__hw_1__sink description",
                               {11}, {}};
    const GroupedDevice hdmi{"alsa_output.pci.HiFi__hw_3__sink", "alsa_output.pci.HiFi__hw_3__sink description", {12},
                             {}};
    const GroupedDevice mic{"alsa_input.pci.HiFi__hw_0__source", "alsa_input.pci.HiFi__hw_0__source description", {},
                            {20}};
    const Case cases[] = {
        {"each output of the laptop card, its microphone, the headset card", [](PulseServerState&) {},
         {headphones, speakers, phones, hdmi, mic}},
        {"the headset switched to a profile with a microphone: new sink name, same device",
         [](PulseServerState& s) {
             s.sinks.erase(13);
             s.sinks[30] = onCard("bluez_output.00_11_22_33_44_55.headset-head-unit", 2, 1);
             s.sources[31] = onCard("bluez_input.00_11_22_33_44_55.headset-head-unit", 2, 1);
         },
         {{"bluez_card.00_11_22_33_44_55", "Headphones", {30}, {31}}, speakers, phones, hdmi, mic}},
        {"an HDMI output without a screen goes, its siblings keep their UIDs",
         [](PulseServerState& s) { s.sinks[12].unplugged = true; }, {headphones, speakers, phones, mic}},
        {"the only output plugged in is still a device of its own",
         [](PulseServerState& s) { s.sinks[10].unplugged = s.sinks[11].unplugged = s.sinks[12].unplugged = true; },
         {headphones, mic}},
        {"a card without profiles holding one sink and one source is one device",
         [](PulseServerState& s) {
             s.cards[1].mostSinks.reset();
             s.cards[1].mostSources.reset();
             s.sinks.erase(11);
             s.sinks.erase(12);
         },
         {{"alsa_card.pci-0000_00_1f.3", "Built-in Audio", {10}, {20}}, headphones}},
        {"a card without profiles holding two sinks: each is a device, plugged in or not",
         [](PulseServerState& s) {
             s.cards[1].mostSinks.reset();
             s.cards[1].mostSources.reset();
             s.sinks.erase(12);
             s.sinks[11].unplugged = true;
         },
         {headphones, speakers, mic}},
        {"the card of an endpoint is not known yet", [](PulseServerState& s) { s.cards.erase(1); }, {headphones}},
    };
    for (const Case& c : cases) {
        PulseServerState state = laptop();
        c.change(state);
        EXPECT_EQ(grouped(state), c.expected) << c.what;
    }
}

// A graphics card with several HDMI outputs: a second screen plugged in and out again
// never changes the UID of the output that was there all along.
TEST(PulseServerState, OutputsComingAndGoingLeaveTheirSiblingsUids)
{
    PulseServerState state;
    state.cards[4] = {"alsa_card.pci-0000_01_00.1", "GPU HDMI", 4, 0};
    for (std::uint32_t i = 0; i < 4; ++i) {
        state.sinks[40 + i] = onCard("hdmi-" + std::to_string(i), 4);
        state.sinks[40 + i].unplugged = i != 0;
    }
    const std::vector<std::string> one{"hdmi-0"};
    const std::vector<std::string> two{"hdmi-0", "hdmi-2"};
    EXPECT_EQ(uids(state), one);
    state.sinks[42].unplugged = false;
    EXPECT_EQ(uids(state), two);
    EXPECT_EQ(state.deviceUidHolding(false, "hdmi-0"), "hdmi-0");
    EXPECT_EQ(state.defaultEndpointFor(false, "hdmi-2"), "hdmi-2");
    state.sinks[42].unplugged = true;
    EXPECT_EQ(uids(state), one);
}

// While a headset's profile switch is under way the server already says whether the new
// profile brings a microphone; a card without profile information promises nothing.
TEST(PulseServerState, TheActiveProfileSaysWhichEndpointsAreComing)
{
    PulseServerState state = laptop();
    state.cards[2].activeSinks = 1;
    state.cards[2].activeSources = 1;
    EXPECT_TRUE(state.expectsEndpoint("bluez_card.00_11_22_33_44_55", true));
    EXPECT_TRUE(state.expectsEndpoint("bluez_card.00_11_22_33_44_55", false));
    state.cards[2].activeSources = 0;
    EXPECT_FALSE(state.expectsEndpoint("bluez_card.00_11_22_33_44_55", true));
    EXPECT_FALSE(state.expectsEndpoint("alsa_output.pci.HiFi__hw_0__sink", false)); // not a one-device card
    state.cards[2].activeSinks.reset();
    EXPECT_FALSE(state.expectsEndpoint("bluez_card.00_11_22_33_44_55", false));
}

TEST(PulseServerState, APlaceholderSinkIsNoDeviceAndNoDefault)
{
    PulseServerState state = desk();
    state.sinks[12].placeholder = true;
    state.defaultSinkName = state.sinks[12].name;
    const auto devices = grouped(state);
    EXPECT_TRUE(std::none_of(devices.begin(), devices.end(), [](const GroupedDevice& d) { return d.uid == "null_out"; }));
    EXPECT_EQ(state.deviceUidHolding(false, state.defaultSinkName), std::nullopt);
    EXPECT_EQ(state.defaultEndpointFor(false, "null_out"), std::nullopt);
}
