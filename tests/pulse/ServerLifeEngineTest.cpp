// The switching engine through the audio server's life, on both servers: a restart that lists
// the devices a moment late, a start before the server, a server that stops answering, and the
// placeholder sink a server makes while it has no other.

#include "platform/audio/PulseAudioServerBackend.h"
#include "tests/pulse/EngineOnPulse.h"
#include "tests/pulse/PulseLayerProbe.h"
#include "tests/support/TestSupport.h"

#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>

using namespace pulsetest;
using testsupport::spinEventLoop;
using testsupport::waitUntil;

namespace {

const QString disconnected = QStringLiteral("[⭕ DISCONNECTED] ");

// Known from before, best first: usb_out, desk_out, tv_out; desk_mic.
std::vector<KnownDevice> knownDevices(bool connectedBefore)
{
    return {{QStringLiteral("usb_out"), false, 0, connectedBefore},
            {QStringLiteral("desk_out"), false, 1, connectedBefore},
            {QStringLiteral("tv_out"), false, 2, connectedBefore},
            {QStringLiteral("desk_mic"), true, 0, connectedBefore}};
}

class ServerLifeEngine : public AudioServerTest {
protected:
    void TearDown() override
    {
        engine_.reset();
        if (server) server->thaw();
        AudioServerTest::TearDown();
    }

    QStringList deskModules() const
    {
        return {server->nullSinkModule(QStringLiteral("desk_out")), server->nullSourceModule(QStringLiteral("desk_mic"))};
    }

    // The server with desk_out, desk_mic and tv_out, and the engine on it settled on desk_out.
    bool startSettledOnDesk()
    {
        if (!server->start(deskModules() + QStringList{server->nullSinkModule(QStringLiteral("tv_out"))})) return false;
        server->useForThisProcess();
        engine_ = std::make_unique<EngineOnPulse>(knownDevices(false));
        return defaultSinkSettlesOn(QStringLiteral("desk_out"));
    }

    // The server's default sink becomes that sink and stays so for a while.
    bool defaultSinkSettlesOn(const QString& sink)
    {
        if (!waitUntil([&] { return server->defaultSink() == sink; }, 10000)) return false;
        spinEventLoop(400);
        return server->defaultSink() == sink;
    }

    // Freezes the server, then ranks tv_out above every other output, as a reorder in the
    // settings does, and selects: the write goes to a server that does not answer. Answers
    // the time since the freeze.
    QElapsedTimer freezeThenRankTvFirst()
    {
        server->freeze();
        QElapsedTimer frozen;
        frozen.start();
        AudioDeviceManager& manager = engine_->manager();
        manager.realm().write([&] {
            for (AudioDevice device : manager.realm().objects<AudioDevice>()) {
                if (device.uid == QStringLiteral("tv_out")) device.outputPriority = -1;
                manager.realm().update(device);
            }
        });
        manager.updateSelectedDevices();
        return frozen;
    }

    std::unique_ptr<EngineOnPulse> engine_;
    testsupport::LogCapture logs_;
};

TEST_P(ServerLifeEngine, ARestartKeepsTheLockOfADeviceListedWithinTheGrace)
{
    ASSERT_TRUE(server->start(deskModules() + QStringList{server->nullSinkModule(QStringLiteral("tv_out")),
                                                          server->nullSinkModule(QStringLiteral("usb_out"))}))
        << server->logs();
    server->useForThisProcess();
    engine_ = std::make_unique<EngineOnPulse>(knownDevices(false));
    AudioDeviceManager& manager = engine_->manager();
    ASSERT_TRUE(defaultSinkSettlesOn(QStringLiteral("usb_out")));
    ASSERT_TRUE(waitForLayerDevice("tv_out"));
    ASSERT_EQ(manager.lockDevice(DeviceType::output, layerDevice("tv_out").id), noErr);
    ASSERT_TRUE(defaultSinkSettlesOn(QStringLiteral("tv_out")));

    // Back without tv_out and usb_out; tv_out is listed as soon as it can be loaded after the
    // listing (within the grace, also on a busy machine, where loading a sink alone may take
    // a second), usb_out never.
    server->kill();
    spinEventLoop(1500);
    ASSERT_TRUE(server->start(deskModules())) << server->logs();
    ASSERT_TRUE(waitForLayerDevice("desk_out"));
    ASSERT_GE(server->addNullSink(QStringLiteral("tv_out")), 0);

    EXPECT_TRUE(defaultSinkSettlesOn(QStringLiteral("tv_out"))) << server->logs();
    EXPECT_EQ(manager.lockedOutputUid(), QStringLiteral("tv_out"));
    EXPECT_FALSE(logs_.text().contains(disconnected + QStringLiteral("tv_out")));
    EXPECT_TRUE(waitUntil([&] { return logs_.text().contains(disconnected + QStringLiteral("usb_out")); }, 10000))
        << "a device that does not come back departs once the grace is over";
    EXPECT_TRUE(defaultSinkSettlesOn(QStringLiteral("tv_out")));
}

TEST_P(ServerLifeEngine, AStartBeforeTheServerKeepsTheStoredLock)
{
    server->useForThisProcess(); // not started yet
    engine_ = std::make_unique<EngineOnPulse>(knownDevices(true), QStringLiteral("tv_out"));
    spinEventLoop(3000);
    EXPECT_EQ(engine_->manager().lockedOutputUid(), QStringLiteral("tv_out"));

    ASSERT_TRUE(server->start(deskModules() + QStringList{server->nullSinkModule(QStringLiteral("tv_out"))}))
        << server->logs();
    EXPECT_TRUE(defaultSinkSettlesOn(QStringLiteral("tv_out"))) << server->logs();
    EXPECT_EQ(engine_->manager().lockedOutputUid(), QStringLiteral("tv_out"));
    EXPECT_FALSE(logs_.text().contains(disconnected));
}

TEST_P(ServerLifeEngine, AFrozenServerDoesNotHoldTheMainThread)
{
    ASSERT_TRUE(startSettledOnDesk()) << server->logs();

    // Frozen for 5 s while tv_out is ranked first: the write that follows the reorder fails
    // once its bound has passed unanswered, then the retries every 0.1 s fail at once.
    const QElapsedTimer frozen = freezeThenRankTvFirst();

    // A write that waited for the frozen server again would hold the loop for its whole bound
    // at every retry, about eight times in these 5 s; a loaded machine may stall it once.
    qint64 longestStall = 0;
    int boundLongStalls = 0;
    QElapsedTimer sinceTick;
    sinceTick.start();
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 stall = sinceTick.restart();
        longestStall = std::max(longestStall, stall);
        if (stall >= 450) ++boundLongStalls;
    });
    ticker.start(10);
    while (frozen.elapsed() < 5000) spinEventLoop(50);
    ticker.stop();
    server->thaw();
    RecordProperty("longestMainThreadStallMs", int(longestStall));
    EXPECT_LE(boundLongStalls, 1) << "writes waited for the frozen server again; longest stall " << longestStall << " ms";

    EXPECT_TRUE(defaultSinkSettlesOn(QStringLiteral("tv_out"))) << server->logs();
}

// A manual lock's write, timed on the main thread: the call returns once the request is sent,
// and the server's answer comes back later as an event. A write that waited for the answer
// would take the server's whole delay here.
qint64 millisecondsToLock(AudioDeviceManager& manager, const char* uid)
{
    const AudioObjectID id = layerDevice(uid).id;
    QElapsedTimer call;
    call.start();
    manager.lockDevice(DeviceType::output, id);
    return call.elapsed();
}

// Far above what sending a request costs (a few ms, more under the sanitizers), far below the
// delays a waiting write meets here (the 0.5 s bound, or the rest of a 0.5 s hold).
constexpr qint64 longestMainThreadWaitMs = 200;

TEST_P(ServerLifeEngine, ALockWrittenWhileTheDefaultDeviceDepartsDoesNotWaitForTheHold)
{
    ASSERT_TRUE(server->start({server->nullSinkModule(QStringLiteral("tv_out")),
                               server->nullSinkModule(QStringLiteral("usb_out"))}))
        << server->logs();
    const int desk = server->addNullSink(QStringLiteral("desk_out"));
    ASSERT_GE(desk, 0);
    server->useForThisProcess();
    engine_ = std::make_unique<EngineOnPulse>(std::vector<KnownDevice>{{QStringLiteral("desk_out"), false, 0},
                                                                       {QStringLiteral("tv_out"), false, 1},
                                                                       {QStringLiteral("usb_out"), false, 2}});
    AudioDeviceManager& manager = engine_->manager();
    ASSERT_TRUE(defaultSinkSettlesOn(QStringLiteral("desk_out")));
    ASSERT_TRUE(waitForLayerDevice("usb_out"));

    // The default device leaves; the layer holds it (and the default on it) for 0.5 s, so the
    // lock's write cannot be seen applied before the hold runs out.
    ASSERT_TRUE(server->unloadModule(desk));
    const qint64 waited = millisecondsToLock(manager, "usb_out");
    RecordProperty("lockCallMs", int(waited));
    EXPECT_LT(waited, longestMainThreadWaitMs) << "the lock's write waited for the departing device's hold";

    EXPECT_TRUE(defaultSinkSettlesOn(QStringLiteral("usb_out"))) << server->logs();
    EXPECT_EQ(manager.lockedOutputUid(), QStringLiteral("usb_out"));
    EXPECT_FALSE(logs_.text().contains(QStringLiteral("reverting lock")));
}

TEST_P(ServerLifeEngine, ALockOnAFrozenServerIsTakenBackWhenItsWriteFailsAndHoldsOnceTheServerAnswers)
{
    ASSERT_TRUE(startSettledOnDesk()) << server->logs();
    AudioDeviceManager& manager = engine_->manager();
    ASSERT_TRUE(waitForLayerDevice("tv_out"));
    const QString outsideChange = QStringLiteral("Selected output changed");
    const qsizetype outsideChangesBefore = logs_.messages().count(outsideChange);

    server->freeze();
    const qint64 waited = millisecondsToLock(manager, "tv_out");
    RecordProperty("lockCallMs", int(waited));
    EXPECT_LT(waited, longestMainThreadWaitMs) << "the lock's write waited for the frozen server";

    // The write fails once its bound has passed unanswered: the lock is taken back then. The
    // device refused nothing: it stays selectable.
    EXPECT_TRUE(waitUntil([&] { return logs_.contains(QStringLiteral("⚠️ Failed to switch output device, reverting lock")); },
                          5000));
    EXPECT_EQ(manager.lockedOutputUid(), std::nullopt);
    EXPECT_FALSE(manager.unselectableDeviceUids().contains(QStringLiteral("tv_out")));

    // Thawed, the server applies the stale write: that is the engine's own change, which it
    // then undoes, as the lock was taken back.
    server->thaw();
    EXPECT_TRUE(defaultSinkSettlesOn(QStringLiteral("desk_out"))) << server->logs();
    EXPECT_EQ(logs_.messages().count(outsideChange), outsideChangesBefore);

    ASSERT_EQ(manager.lockDevice(DeviceType::output, layerDevice("tv_out").id), noErr);
    EXPECT_TRUE(defaultSinkSettlesOn(QStringLiteral("tv_out"))) << server->logs();
    EXPECT_EQ(manager.lockedOutputUid(), QStringLiteral("tv_out"));
}

// libpulse gives up a request after 30 s of its own without an answer.
constexpr qint64 pastTheClientsRequestTimeoutMs = 35000;

TEST_P(ServerLifeEngine, AStallPastTheClientsRequestTimeoutLeavesTheEngineAbleToWrite)
{
    ASSERT_TRUE(startSettledOnDesk()) << server->logs();
    const QElapsedTimer frozen = freezeThenRankTvFirst();
    const QString failed = QStringLiteral("⚠️ WARNING - failed to set selected output device: ") +
                           QString::number(kAudioHardwareNotRunningError) + QStringLiteral(". updating state to retry");
    ASSERT_TRUE(waitUntil([&] { return logs_.contains(failed); }, 10000));
    while (frozen.elapsed() < pastTheClientsRequestTimeoutMs) spinEventLoop(100);
    server->thaw();
    EXPECT_TRUE(defaultSinkSettlesOn(QStringLiteral("tv_out"))) << server->logs();

    // Another program's change is put back, as before the stall.
    ASSERT_TRUE(server->setDefaultSink(QStringLiteral("desk_out")));
    EXPECT_TRUE(defaultSinkSettlesOn(QStringLiteral("tv_out"))) << server->logs();
}

TEST_P(ServerLifeEngine, ThePlaceholderSinkNeverBecomesADevice)
{
    QStringList modules = deskModules();
    if (server->kind() == testsupport::AudioServerKind::pulseAudio) modules.prepend(QStringLiteral("module-always-sink"));
    ASSERT_TRUE(server->start(modules)) << server->logs();
    server->useForThisProcess();
    engine_ = std::make_unique<EngineOnPulse>(knownDevices(false));
    ASSERT_TRUE(defaultSinkSettlesOn(QStringLiteral("desk_out")));

    // The last real sink goes: the server puts its placeholder in; then a real one is back.
    ASSERT_TRUE(server->pactl({QStringLiteral("unload-module"), QStringLiteral("module-null-sink")}));
    ASSERT_TRUE(waitUntil([&] { return server->sinkIndex(QStringLiteral("auto_null")) >= 0; }, 10000))
        << server->logs();
    spinEventLoop(500);
    EXPECT_EQ(layerDevice("auto_null").id, kAudioObjectUnknown);
    ASSERT_GE(server->addNullSink(QStringLiteral("desk_out")), 0);
    EXPECT_TRUE(defaultSinkSettlesOn(QStringLiteral("desk_out")));

    for (const AudioDevice& device : engine_->manager().realm().objects<AudioDevice>()) {
        EXPECT_NE(device.label, QStringLiteral("Dummy Output"));
        EXPECT_NE(device.uid, QStringLiteral("auto_null"));
    }
}

// A device whose description is too large for the protocol (64 KiB) makes the server end
// every connection that lists it. The reconnects back off, the log grows with the logarithm of
// the attempts, and once the device goes the next attempt is made at once and the default is
// managed again.
TEST_P(ServerLifeEngine, AnUnlistableDeviceMakesReconnectsBackOffQuietlyUntilItGoes)
{
    ASSERT_TRUE(startSettledOnDesk()) << server->logs();
    const auto backend = std::dynamic_pointer_cast<audio::PulseAudioServerBackend>(audio::audioHardwareBackend());
    ASSERT_TRUE(backend);
    const long long attemptsBefore = backend->connectionAttempts();
    const int huge = server->loadModuleLine(QStringLiteral("module-null-sink sink_name=huge sink_properties=device.description=") +
                                            QString(65536, QLatin1Char('W')));
    ASSERT_GE(huge, 0) << server->logs();
    const auto attemptsReach = [&](long long count) {
        return waitUntil([&] { return backend->connectionAttempts() >= attemptsBefore + count; }, 120'000);
    };

    ASSERT_TRUE(attemptsReach(3)) << "the server does not end the connection: " << logs_.text().toStdString();
    const qsizetype linesBefore = logs_.messages().size();
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(attemptsReach(5));
    const qint64 twoLaterAttempts = clock.elapsed();
    const QStringList written = logs_.messages().mid(linesBefore);
    std::printf("attempts %lld..%lld took %lld ms and wrote %lld lines\n", attemptsBefore + 3, attemptsBefore + 5,
                static_cast<long long>(twoLaterAttempts), static_cast<long long>(written.size()));
    // Of the failures meanwhile, only the fourth in a row is said.
    EXPECT_LE(written.size(), 1) << written.join(QLatin1Char('\n')).toStdString();
    // At a fixed delay of 1 s these two would have come within about 2 s.
    EXPECT_GE(twoLaterAttempts, 6000) << "the reconnects do not back off";
    EXPECT_EQ(logs_.messages().count(QStringLiteral("[AUDIO] - audio server is gone; waiting for it to come back")), 1);

    // The next attempt is 16 s away; the removal brings it forward.
    const qsizetype beforeRemoval = logs_.messages().size();
    clock.restart();
    ASSERT_TRUE(server->unloadModule(huge));
    ASSERT_TRUE(waitUntil([&] { return logs_.messages().mid(beforeRemoval).contains(QStringLiteral("[AUDIO] - audio server is back")); },
                          60'000))
        << logs_.text().toStdString();
    std::printf("listed again %lld ms after the removal\n", static_cast<long long>(clock.elapsed()));
    ASSERT_TRUE(server->setDefaultSink(QStringLiteral("tv_out")));
    EXPECT_TRUE(defaultSinkSettlesOn(QStringLiteral("desk_out"))) << "the default is not managed again";
}

INSTANTIATE_TEST_SUITE_P(Servers, ServerLifeEngine, onBothServers, serverName);

} // namespace
