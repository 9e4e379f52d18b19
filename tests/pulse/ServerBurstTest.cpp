// Many devices that come or go at once, on both servers: the layer folds the server's events
// that arrive together into one snapshot, so the engine hears of a burst once. A device that
// keeps coming and going within moments costs the server no questions, and what stays amid
// such a churn is listed all the same.

#include "platform/audio/PulseAudioServerBackend.h"
#include "platform/audio/PulseConnection.h"
#include "platform/audio/PulseServerMirror.h"
#include "platform/audio/PulseThreadedLoop.h"
#include "tests/pulse/PulseLayerProbe.h"
#include "tests/pulse/SinkChurn.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <set>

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

// The server's state as the layer mirrors it, on a connection of the test's own; notes every
// index under which a sink of the given name was in the mirrored state when a change was
// announced.
class MirrorWatch {
public:
    explicit MirrorWatch(std::string sinkName)
        : sinkName_(std::move(sinkName)),
          mirror_(loop_.api(), {.listed = [this] { connection_->listed(); }, .changed = [this] { noteSinks(); }, .moduleLoaded = {}})
    {
        std::lock_guard lock(loop_);
        connection_ = std::make_unique<audio::PulseConnection>(
            loop_.api(),
            audio::PulseConnection::Handlers{.ready = [this](pa_context* context) { mirror_.attach(context); },
                                             .lost = [this] { mirror_.detach(); },
                                             .listingFailed = [this](pa_context*, const audio::ReconnectBackoff&,
                                                                     std::chrono::milliseconds) { mirror_.detach(); },
                                             .unreachable = {}},
            std::chrono::milliseconds(1000));
        connection_->start();
    }
    ~MirrorWatch()
    {
        std::lock_guard lock(loop_);
        mirror_.detach();
        connection_.reset();
    }
    bool listed() const
    {
        std::lock_guard lock(loop_);
        return mirror_.listed();
    }
    std::size_t sinksSeen() const
    {
        std::lock_guard lock(loop_);
        return seen_.size();
    }

private:
    void noteSinks()
    {
        for (const auto& [index, sink] : mirror_.state().sinks)
            if (sink.name == sinkName_) seen_.insert(index);
    }

    std::string sinkName_;
    audio::PulseThreadedLoop loop_;
    audio::PulseServerMirror mirror_;
    std::unique_ptr<audio::PulseConnection> connection_; // guarded by the loop lock
    std::set<std::uint32_t> seen_;                       // guarded by the loop lock
};

// Each sink of the churn lives 25 ms: long enough for the answer to a question about it to
// come back before it goes, as it did when every new sink was asked for at once.
constexpr auto churnLife = std::chrono::milliseconds(25);

TEST_P(ServerBurst, ShortLivedSinksOfAChurnAreNotAskedFor)
{
    ASSERT_TRUE(server->start({server->nullSinkModule(QStringLiteral("base"))})) << server->logs();
    server->useForThisProcess();
    MirrorWatch watch("churn");
    ASSERT_TRUE(waitUntil([&] { return watch.listed(); }, 10000));

    int rounds = 0;
    {
        SinkChurn churn("churn", churnLife);
        ASSERT_TRUE(waitUntil([&] { return churn.rounds() < 0 || churn.rounds() >= 40; }, 30000));
        rounds = churn.rounds();
    }
    ASSERT_GE(rounds, 40) << server->logs();
    spinEventLoop(200);
    // The first sinks are asked for, before anything says the server churns; a sink the
    // churn keeps past the settle time (a stalled churn thread) may be asked for too.
    EXPECT_LE(watch.sinksSeen(), std::size_t(rounds / 4)) << "of " << rounds << " sinks";
}

TEST_P(ServerBurst, DevicesThatStayAmidAChurnAreListed)
{
    ASSERT_TRUE(server->start({server->nullSinkModule(QStringLiteral("base"))})) << server->logs();
    server->useForThisProcess();
    audio::setAudioHardwareBackend(audio::createPulseAudioBackend());
    ASSERT_TRUE(waitForLayerDevice("base"));

    SinkChurn churn("churn", churnLife);
    ASSERT_TRUE(waitUntil([&] { return churn.rounds() < 0 || churn.rounds() >= 5; }, 10000));
    ASSERT_GE(churn.rounds(), 5);
    ASSERT_GE(server->addNullSink(QStringLiteral("steady_out")), 0);
    ASSERT_GE(server->addNullSource(QStringLiteral("steady_mic")), 0);
    EXPECT_TRUE(waitForLayerDevice("steady_out"));
    EXPECT_TRUE(waitForLayerDevice("steady_mic"));
}

INSTANTIATE_TEST_SUITE_P(Servers, ServerBurst, onBothServers, serverName);

} // namespace
