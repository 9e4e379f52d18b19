// The private PipeWire stack the tests run on does what the tests take for granted: a
// JACK-dummy card holds the endpoints attached to it, defaults set with wpctl reach libpulse
// clients, and the stack's programs restart.

#include "platform/audio/PulseAudioServerBackend.h"
#include "tests/pulse/PulseLayerProbe.h"
#include "tests/support/PrivatePipeWireServer.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace pulsetest;
using testsupport::PrivatePipeWireServer;
using testsupport::waitUntil;

namespace {

// Each test owns one private server. Teardown removes the backend so the next test starts with
// none installed.
class PipeWireTestBed : public testing::Test {
protected:
    void SetUp() override { testsupport::ensureCoreApplication(); }
    void TearDown() override { audio::setAudioHardwareBackend(nullptr); }

    bool startWithLayer()
    {
        // The order matters: the server runs first, this process is then pointed at it, and only
        // then is the backend installed, so its connection reaches this server.
        if (!server.start()) return false;
        server.useForThisProcess();
        audio::setAudioHardwareBackend(audio::createPulseAudioBackend());
        return true;
    }

    PrivatePipeWireServer server;
};

// The one device the layer lists with both an input and an output, or none.
LayerDevice deviceWithBothDirections()
{
    // Returns the first listed device that has both input and output streams. If there is none, it
    // returns a default-built LayerDevice, whose id the tests compare with kAudioObjectUnknown.
    for (const LayerDevice& device : layerDevices())
        if (!device.inputStreams.empty() && !device.outputStreams.empty()) return device;
    return {};
}

TEST_F(PipeWireTestBed, ACardHoldsTheSinkAndSourceAttachedToItAcrossAProfileSwitch)
{
    // The card is added before the server starts, while the sink and source attached to it are
    // added once it runs.
    server.addJackCard(QStringLiteral("headset"));
    ASSERT_TRUE(startWithLayer()) << server.logs();
    ASSERT_GE(server.cardIndex(QStringLiteral("headset")), 0);
    EXPECT_FALSE(server.cardName(QStringLiteral("headset")).isEmpty());

    int sink = server.addCardSink(QStringLiteral("headset"), QStringLiteral("headset_out"), QStringLiteral("Headset"));
    int source = server.addCardSource(QStringLiteral("headset"), QStringLiteral("headset_in"), QStringLiteral("Headset Mic"));
    ASSERT_GE(sink, 0);
    ASSERT_GE(source, 0);
    // Only once the layer has seen both endpoints on the same card does a device with both
    // directions appear.
    EXPECT_TRUE(waitUntil([] { return deviceWithBothDirections().id != kAudioObjectUnknown; }, 10000))
        << "the card's sink and source form one device";
    // Kept to check that the endpoints, once re-added, regroup under the same device identity.
    const std::string uid = deviceWithBothDirections().uid;

    // A profile switch: the endpoints go, and come back a moment later.
    ASSERT_TRUE(server.unloadModule(sink));
    ASSERT_TRUE(server.unloadModule(source));
    // With both endpoints unloaded, no device with both directions may remain.
    EXPECT_TRUE(waitUntil([] { return deviceWithBothDirections().id == kAudioObjectUnknown; }, 10000));
    // Lets the layer take in the removal before the endpoints return, so their return is a change
    // of its own.
    testsupport::spinEventLoop(100);
    sink = server.addCardSink(QStringLiteral("headset"), QStringLiteral("headset_out"), QStringLiteral("Headset"));
    source = server.addCardSource(QStringLiteral("headset"), QStringLiteral("headset_in"), QStringLiteral("Headset Mic"));
    // Passes only if the re-added sink and source are listed under the uid recorded before the
    // switch.
    EXPECT_TRUE(waitUntil([&] { return deviceWithBothDirections().uid == uid; }, 10000));
}

TEST_F(PipeWireTestBed, DefaultsSetWithWpctlReachPulseClientsAndSurviveRestarts)
{
    // Here the server starts with its null sinks and source already loaded. No backend is
    // installed in this test, so every check reads the server directly.
    ASSERT_TRUE(server.start({server.nullSinkModule(QStringLiteral("one")), server.nullSinkModule(QStringLiteral("two")),
                              server.nullSourceModule(QStringLiteral("mic"))}))
        << server.logs();
    ASSERT_TRUE(server.wpctlSetDefault(QStringLiteral("two")));
    EXPECT_TRUE(waitUntil([&] { return server.defaultSink() == QStringLiteral("two"); }, 10000));
    ASSERT_TRUE(server.wpctlSetDefault(QStringLiteral("mic")));
    EXPECT_TRUE(waitUntil([&] { return server.defaultSource() == QStringLiteral("mic"); }, 10000));

    ASSERT_TRUE(server.restartPulse()) << "pipewire-pulse comes back";
    // Restarting only the pulse layer loses the modules it had loaded, so the sinks must be added
    // again below.
    EXPECT_EQ(server.sinkIndex(QStringLiteral("two")), -1) << "its null sinks went with it";
    ASSERT_TRUE(server.restartPipeWire()) << "pipewire and wireplumber come back";
    ASSERT_GE(server.addNullSink(QStringLiteral("one")), 0);
    int two = server.addNullSink(QStringLiteral("two"));
    ASSERT_TRUE(server.wpctlSetDefault(QStringLiteral("two")));
    ASSERT_TRUE(waitUntil([&] { return server.defaultSink() == QStringLiteral("two"); }, 10000));
    // Unloading the default sink makes the stack fall back to the one sink left; adding two back
    // checks that it becomes the default again.
    ASSERT_TRUE(server.unloadModule(two));
    ASSERT_TRUE(waitUntil([&] { return server.defaultSink() == QStringLiteral("one"); }, 10000));
    ASSERT_GE(server.addNullSink(QStringLiteral("two")), 0);
    EXPECT_TRUE(waitUntil([&] { return server.defaultSink() == QStringLiteral("two"); }, 10000))
        << "WirePlumber makes the default it remembers the default again when it comes back";

    server.freeze();
    // run is given a bound of 2000, so an unanswered call returns an empty optional instead of
    // waiting. After thaw, a plain pactl call must answer again.
    EXPECT_FALSE(server.run(QStringLiteral("pactl"), {QStringLiteral("info")}, 2000).has_value())
        << "a frozen stack does not answer";
    server.thaw();
    EXPECT_TRUE(server.pactl({QStringLiteral("info")}).has_value());
}

} // namespace
