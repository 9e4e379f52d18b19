// The hardware layer over a private pulseaudio: what it lists, what it writes, and which
// notifications it sends.

#include "tests/pulse/PulseLayerProbe.h"
#include "tests/support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

using namespace pulsetest;
using testsupport::spinEventLoop;
using testsupport::waitUntil;

namespace {

// One device as both pactl and the layer describe it. Each stream vector holds one channel count
// per stream, so a stereo sink has outputStreams {2} and no input streams.
struct Listed {
    std::string uid;
    std::string name;
    std::vector<std::uint32_t> inputStreams;
    std::vector<std::uint32_t> outputStreams;
    // Compares all four fields, so EXPECT_EQ can compare whole sorted lists and print each side
    // with PrintTo on a mismatch.
    bool operator==(const Listed&) const = default;
};

void PrintTo(const Listed& d, std::ostream* os)
{
    *os << d.uid << " '" << d.name << "' in " << testing::PrintToString(d.inputStreams) << " out "
        << testing::PrintToString(d.outputStreams);
}

std::vector<Listed> sortedByUid(std::vector<Listed> devices)
{
    // Sorting by uid makes the pactl and layer lists comparable whatever order each enumerates in.
    // std::sort is not stable, so equal uids would keep no defined order.
    std::sort(devices.begin(), devices.end(), [](const Listed& a, const Listed& b) { return a.uid < b.uid; });
    return devices;
}

// What pactl says the devices are: every sink, and every source that monitors no sink (the
// private server has no cards, so each is a device of its own).
std::vector<Listed> devicesFromPactl(const testsupport::PrivatePulseServer& server)
{
    std::vector<Listed> devices;
    // Sinks first, then sources. If pactl fails for either, the whole result is an empty list,
    // which differs from any non-empty layer list.
    for (const bool input : {false, true}) {
        const auto json = server.pactl({QStringLiteral("-f"), QStringLiteral("json"), QStringLiteral("list"),
                                        input ? QStringLiteral("sources") : QStringLiteral("sinks")});
        if (!json) return {};
        for (const QJsonValue& value : QJsonDocument::fromJson(json->toUtf8()).array()) {
            const QJsonObject endpoint = value.toObject();
            // A source that monitors a sink is not a device of its own, so it is skipped; this
            // leaves two sources for the four devices expected.
            if (input && !endpoint[QStringLiteral("monitor_source")].toString().isEmpty()) continue;
            // One channel-map entry per channel, e.g. "front-left,front-right".
            const auto channels = std::uint32_t(
                endpoint[QStringLiteral("channel_map")].toString().split(QLatin1Char(','), Qt::SkipEmptyParts).size());
            // The uid is the endpoint's name and the label its description, with a single stream
            // on the endpoint's side. For example, tv_out made with 6 channels and "Living Room
            // TV" gives {tv_out, Living Room TV, {}, {6}}.
            Listed device{endpoint[QStringLiteral("name")].toString().toStdString(),
                          endpoint[QStringLiteral("description")].toString().toStdString(),
                          {},
                          {}};
            (input ? device.inputStreams : device.outputStreams).push_back(channels);
            devices.push_back(device);
        }
    }
    return sortedByUid(devices);
}

std::vector<Listed> devicesFromLayer()
{
    std::vector<Listed> devices;
    // The layer's view, reduced to the same four fields and sorted the same way.
    for (const LayerDevice& d : layerDevices()) devices.push_back({d.uid, d.name, d.inputStreams, d.outputStreams});
    return sortedByUid(devices);
}

class PulseBackend : public PulseServerTest {
protected:
    // Every test starts from two sinks and two sources, with desk_out and desk_mic as defaults.
    // Only line_in, the last one added, is waited for before the test body runs.
    void SetUp() override
    {
        PulseServerTest::SetUp();
        ASSERT_GE(server.addNullSink(QStringLiteral("tv_out"), 6, QStringLiteral("Living Room TV")), 0);
        ASSERT_GE(server.addNullSink(QStringLiteral("desk_out"), 2), 0);
        ASSERT_GE(server.addNullSource(QStringLiteral("desk_mic"), 1, QStringLiteral("Desk Mic")), 0);
        ASSERT_GE(server.addNullSource(QStringLiteral("line_in"), 2), 0);
        ASSERT_TRUE(server.pactl({QStringLiteral("set-default-sink"), QStringLiteral("desk_out")}));
        ASSERT_TRUE(server.pactl({QStringLiteral("set-default-source"), QStringLiteral("desk_mic")}));
        startBackend();
        ASSERT_TRUE(waitForDevice("line_in"));
    }
};

} // namespace

TEST_F(PulseBackend, EnumerationAgreesWithPactl)
{
    const std::vector<Listed> expected = devicesFromPactl(server);
    ASSERT_EQ(expected.size(), 4u) << "pactl lists two sinks and two sources besides the monitors";
    EXPECT_EQ(devicesFromLayer(), expected);

    const auto devices = layerDevices();
    for (const LayerDevice& d : devices) {
        // Device IDs must lie above the system object's ID, and each ID must appear exactly once
        // among the listed devices.
        EXPECT_GT(d.id, kAudioObjectSystemObject) << d.uid;
        EXPECT_TRUE(d.alive) << d.uid;
        EXPECT_EQ(std::count_if(devices.begin(), devices.end(), [&](const LayerDevice& o) { return o.id == d.id; }), 1);
    }
    // The layer's defaults must be the IDs of the devices SetUp made the server's defaults.
    EXPECT_EQ(layerDefault(false), layerDevice("desk_out").id);
    EXPECT_EQ(layerDefault(true), layerDevice("desk_mic").id);

    // Devices loaded later are listed alike.
    ASSERT_GE(server.addNullSink(QStringLiteral("late_out"), 1, QStringLiteral("Late Speaker")), 0);
    // A sink loaded after start-up must appear, and the full comparison with pactl must still
    // hold.
    ASSERT_TRUE(waitForDevice("late_out"));
    EXPECT_EQ(devicesFromLayer(), devicesFromPactl(server));
}

TEST_F(PulseBackend, MonitorOrUnknownDefaultReadsAsNoDevice)
{
    // The layer lists no monitors, so a monitor as default source reads as unknown, while the
    // output default stays desk_out.
    ASSERT_TRUE(server.pactl({QStringLiteral("set-default-source"), QStringLiteral("tv_out.monitor")}));
    EXPECT_TRUE(waitUntil([] { return layerDefault(true) == kAudioObjectUnknown; }));
    EXPECT_EQ(layerDefault(false), layerDevice("desk_out").id);
}

TEST_F(PulseBackend, WritingADefaultReachesTheServerBeforeItReturns)
{
    struct Case {
        bool input;
        std::string device;
    };
    for (const Case& c : {Case{false, "tv_out"}, Case{true, "line_in"}}) {
        const AudioObjectID id = layerDevice(c.device).id;
        ASSERT_NE(id, kAudioObjectUnknown);
        EXPECT_EQ(setLayerDefault(c.input, id), noErr) << c.device;
        // The read follows the write with no wait, so the write must already be in effect when it
        // returns.
        EXPECT_EQ(layerDefault(c.input), id) << "the read right after the write shows it";
        EXPECT_EQ((c.input ? server.defaultSource() : server.defaultSink()).toStdString(), c.device);
    }
}

TEST_F(PulseBackend, RefusesWritesThatNameNoDeviceOfThatDirection)
{
    struct Case {
        const char* what;
        bool input;
        AudioObjectID device;
    };
    // Each case names either a device of the other direction, an ID the layer never gave, or no
    // device at all.
    const Case cases[] = {
        {"an output-only device as input", true, layerDevice("tv_out").id},
        {"an input-only device as output", false, layerDevice("desk_mic").id},
        {"an unknown ID", false, 999'999},
        {"no device", true, kAudioObjectUnknown},
    };
    for (const Case& c : cases) {
        // Every refusal must return kAudioHardwareBadObjectError and leave both server defaults as
        // SetUp set them.
        EXPECT_EQ(setLayerDefault(c.input, c.device), kAudioHardwareBadObjectError) << c.what;
        EXPECT_EQ(server.defaultSink(), QStringLiteral("desk_out")) << c.what;
        EXPECT_EQ(server.defaultSource(), QStringLiteral("desk_mic")) << c.what;
    }
}

TEST_F(PulseBackend, AWriteToASinkThatVanishedFailsWithoutHanging)
{
    // Unloading right before the write races our own event handling: either the snapshot
    // already lost the device or the server refuses the name; both must fail.
    for (int round = 0; round < 5; ++round) {
        const int module = server.addNullSink(QStringLiteral("brief_out"));
        ASSERT_GE(module, 0);
        ASSERT_TRUE(waitForDevice("brief_out"));
        const AudioObjectID id = layerDevice("brief_out").id;
        ASSERT_TRUE(server.unloadModule(module));
        EXPECT_NE(setLayerDefault(false, id), noErr) << "round " << round;
        EXPECT_NE(layerDefault(false), id);
        EXPECT_EQ(server.defaultSink(), QStringLiteral("desk_out"));
    }
}

TEST_F(PulseBackend, NotifiesOnlyRealChanges)
{
    struct Case {
        const char* what;
        std::function<void(testsupport::PrivatePulseServer&)> action;
        int devices, defaultInput, defaultOutput;
    };
    // Only changes to the device list and to each default count; volume, mute and setting the
    // current default again must yield nothing. The cases run in order on one server, so the fifth
    // one repeats tv_out, which the third already made the default.
    const Case cases[] = {
        {"a sink loaded", [](auto& s) { s.addNullSink(QStringLiteral("new_out")); }, 1, 0, 0},
        {"a source loaded", [](auto& s) { s.addNullSource(QStringLiteral("new_in")); }, 1, 0, 0},
        {"the default sink set from outside",
         [](auto& s) { s.pactl({QStringLiteral("set-default-sink"), QStringLiteral("tv_out")}); }, 0, 0, 1},
        {"the default source set from outside",
         [](auto& s) { s.pactl({QStringLiteral("set-default-source"), QStringLiteral("line_in")}); }, 0, 1, 0},
        {"the default set to what it already is",
         [](auto& s) { s.pactl({QStringLiteral("set-default-sink"), QStringLiteral("tv_out")}); }, 0, 0, 0},
        {"a volume changed",
         [](auto& s) { s.pactl({QStringLiteral("set-sink-volume"), QStringLiteral("tv_out"), QStringLiteral("50%")}); },
         0, 0, 0},
        {"a sink muted",
         [](auto& s) { s.pactl({QStringLiteral("set-sink-mute"), QStringLiteral("desk_out"), QStringLiteral("1")}); },
         0, 0, 0},
    };
    NotificationCounter counter;
    for (const Case& c : cases) {
        // One counter for all cases, reset before each, so every count belongs to its own action.
        counter.reset();
        c.action(server);
        const int expected = c.devices + c.defaultInput + c.defaultOutput;
        // Cases that expect nothing skip the wait and rely only on the spin below to catch a stray
        // notification.
        if (expected > 0) waitUntil([&] { return counter.total() >= expected; }, 30000);
        spinEventLoop(300); // room for a notification that should not come
        EXPECT_EQ(counter.count(kAudioHardwarePropertyDevices), c.devices) << c.what;
        EXPECT_EQ(counter.count(kAudioHardwarePropertyDefaultInputDevice), c.defaultInput) << c.what;
        EXPECT_EQ(counter.count(kAudioHardwarePropertyDefaultOutputDevice), c.defaultOutput) << c.what;
    }
}

TEST_F(PulseBackend, OurOwnWriteIsAnnouncedOnceLikeAnyOtherChange)
{
    NotificationCounter counter;
    // A default set through the layer itself must be announced once, the same as a change made
    // from outside, with no device-list notification.
    ASSERT_EQ(setLayerDefault(false, layerDevice("tv_out").id), noErr);
    EXPECT_TRUE(waitUntil([&] { return counter.count(kAudioHardwarePropertyDefaultOutputDevice) == 1; }));
    spinEventLoop(300);
    EXPECT_EQ(counter.count(kAudioHardwarePropertyDefaultOutputDevice), 1);
    EXPECT_EQ(counter.total(), 1);
}

TEST_F(PulseBackend, RemovingTheDefaultSinkAnnouncesTheListAndTheDefault)
{
    const int module = server.addNullSink(QStringLiteral("usb_out"));
    ASSERT_TRUE(waitForDevice("usb_out"));
    // The sink is made the default before counting starts, so that unloading it changes the
    // server's default.
    ASSERT_EQ(setLayerDefault(false, layerDevice("usb_out").id), noErr);
    NotificationCounter counter;
    ASSERT_TRUE(server.unloadModule(module));
    EXPECT_TRUE(waitUntil([&] {
        return counter.count(kAudioHardwarePropertyDevices) >= 1 &&
               counter.count(kAudioHardwarePropertyDefaultOutputDevice) >= 1;
    }));
    spinEventLoop(300);
    EXPECT_EQ(counter.count(kAudioHardwarePropertyDefaultOutputDevice), 1)
        << "one change of the server's default, one notification (not one more on the way through none)";
    // The layer's default must be the ID of whichever sink the server now names, showing the layer
    // follows the server's own choice.
    EXPECT_EQ(layerDefault(false), layerDevice(server.defaultSink().toStdString()).id)
        << "the server picked another sink, and the layer says which";
}
