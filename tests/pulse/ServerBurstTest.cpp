// Many devices that come or go at once, on both servers: the layer folds the server's events
// that arrive together into one snapshot, so the engine hears of a burst once.

#include "platform/audio/PulseAudioServerBackend.h"
#include "tests/pulse/PulseLayerProbe.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace pulsetest;
using testsupport::spinEventLoop;
using testsupport::waitUntil;

namespace {

constexpr int burstSize = 12;

std::string burstSink(int i)
{
    return "burst_" + std::to_string(i);
}

bool anyBurstSinkListed()
{
    const std::vector<LayerDevice> devices = layerDevices();
    return std::any_of(devices.begin(), devices.end(), [](const LayerDevice& d) { return d.uid.starts_with("burst_"); });
}

class ServerBurst : public AudioServerTest {};

TEST_P(ServerBurst, DevicesThatLeaveTogetherDepartInOneAnnouncement)
{
    QStringList modules;
    for (int i = 0; i < burstSize; ++i) modules << server->nullSinkModule(QString::fromStdString(burstSink(i)));
    ASSERT_TRUE(server->start(modules)) << server->logs();
    server->useForThisProcess();
    audio::setAudioHardwareBackend(audio::createPulseAudioBackend());
    ASSERT_TRUE(waitForLayerDevice(burstSink(burstSize - 1)));
    spinEventLoop(300);

    // One command unloads every null sink: the server sends their removals back to back. A
    // snapshot per event announces the list more than once per device (as each departure is
    // held, then as each hold runs out); folded, the burst is announced a few times at most.
    NotificationCounter counter;
    ASSERT_TRUE(server->pactl({QStringLiteral("unload-module"), QStringLiteral("module-null-sink")}));
    ASSERT_TRUE(waitUntil([] { return !anyBurstSinkListed(); }, 10000));
    spinEventLoop(300);
    EXPECT_LE(counter.count(kAudioHardwarePropertyDevices), burstSize / 2);
}

INSTANTIATE_TEST_SUITE_P(Servers, ServerBurst, onBothServers, serverName);

} // namespace
