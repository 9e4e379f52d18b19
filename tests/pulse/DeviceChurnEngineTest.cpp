// The stored records and locks over days of use, on both servers: a device that left while
// Tavimor was stopped, a quick replug under a new UID, two identical devices at once, a burst
// of departures, and a replug after another program took a write back.

#include "platform/audio/PulseOperation.h"
#include "platform/audio/PulseThreadedLoop.h"
#include "tests/pulse/EngineOnPulse.h"
#include "tests/pulse/PulseLayerProbe.h"
#include "tests/support/TestSupport.h"

#include <QSettings>

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/subscribe.h>

#include <algorithm>
#include <mutex>
#include <thread>

using namespace pulsetest;
using testsupport::spinEventLoop;
using testsupport::waitUntil;

namespace {

constexpr int kSettleTimeoutMs = 10000;

const QString disconnectedLine = QStringLiteral("[⭕ DISCONNECTED] ");

class DeviceChurn : public AudioServerTest {
protected:
    void TearDown() override
    {
        engine_.reset();
        AudioServerTest::TearDown();
    }

    std::optional<AudioDevice> stored(const QString& uid) const { return engine_->realm().object<AudioDevice>(uid); }

    bool storedConnected(const QString& uid) const
    {
        const std::optional<AudioDevice> device = stored(uid);
        return device && device->isConnected;
    }

    // The server's default sink becomes that sink and stays so for a while.
    bool defaultSinkSettlesOn(const QString& sink)
    {
        if (!waitUntil([&] { return server->defaultSink() == sink; }, kSettleTimeoutMs)) return false;
        spinEventLoop(400);
        return server->defaultSink() == sink;
    }

    std::unique_ptr<EngineOnPulse> engine_;
    testsupport::LogCapture logs_;
};

// The last run left s1 and s2 connected with s2 locked; s2 was unplugged before this start.
TEST_P(DeviceChurn, ADeviceGoneBeforeTheStartDepartsAndKeepsNoLock)
{
    ASSERT_TRUE(server->start({server->nullSinkModule(QStringLiteral("s1"))})) << server->logs();
    server->useForThisProcess();
    engine_ = std::make_unique<EngineOnPulse>(
        std::vector<KnownDevice>{{QStringLiteral("s1"), false, 0, true}, {QStringLiteral("s2"), false, 1, true}},
        QStringLiteral("s2"));
    AudioDeviceManager& manager = engine_->manager();

    EXPECT_TRUE(waitUntil([&] { return logs_.contains(disconnectedLine + QStringLiteral("s2 (uid: s2);")); }, kSettleTimeoutMs))
        << "the departure is recorded";
    EXPECT_TRUE(waitUntil([&] { return !storedConnected(QStringLiteral("s2")); }, kSettleTimeoutMs));
    EXPECT_EQ(stored(QStringLiteral("s2"))->id, 0);
    EXPECT_FALSE(manager.lockedOutputUid());
    EXPECT_FALSE(QSettings().contains(QStringLiteral("lockedOutputUid")));
    EXPECT_TRUE(defaultSinkSettlesOn(QStringLiteral("s1")));

    ASSERT_GE(server->addNullSink(QStringLiteral("s2")), 0);
    EXPECT_TRUE(waitUntil([&] { return logs_.contains(QStringLiteral("[🟢 CONNECTED] s2 uid: s2;")); }, kSettleTimeoutMs));
    EXPECT_TRUE(waitUntil([&] { return storedConnected(QStringLiteral("s2")); }, kSettleTimeoutMs));
    EXPECT_TRUE(defaultSinkSettlesOn(QStringLiteral("s1"))) << "s2 does not get its lock back";
    EXPECT_FALSE(manager.lockedOutputUid());
}

// A USB speaker pulled out and put into another port: the server names it anew, and the
// record of the first port takes the new UID as an alias, however quick the replug.
TEST_P(DeviceChurn, AReplugUnderANewUidJoinsItsRecordWhateverTheGap)
{
    ASSERT_TRUE(server->start({server->nullSinkModule(QStringLiteral("desk_out"))})) << server->logs();
    server->useForThisProcess();
    engine_ = std::make_unique<EngineOnPulse>(std::vector<KnownDevice>{{QStringLiteral("desk_out"), false, 0}});
    Realm& realm = engine_->realm();

    int speaker = 0;
    for (const int gapMs : {0, 250, 300, 350, 450, 700}) {
        ++speaker;
        SCOPED_TRACE(testing::Message() << "gap " << gapMs << " ms");
        // The first 17 characters agree: "usb-speaker-000N-".
        const QString port1 = QStringLiteral("usb-speaker-000%1-port1").arg(speaker);
        const QString port2 = QStringLiteral("usb-speaker-000%1-port2").arg(speaker);
        const QString description = QStringLiteral("USB_Speaker_%1").arg(speaker);
        const int first = server->addNullSink(port1, 2, description);
        ASSERT_GE(first, 0);
        ASSERT_TRUE(waitUntil([&] { return storedConnected(port1); }, kSettleTimeoutMs));
        spinEventLoop(300);

        ASSERT_TRUE(server->unloadModule(first));
        spinEventLoop(gapMs);
        ASSERT_GE(server->addNullSink(port2, 2, description), 0);

        EXPECT_TRUE(waitUntil([&] { return stored(port1)->currentAliasUid == port2 && storedConnected(port1); },
                              kSettleTimeoutMs));
        spinEventLoop(1000); // the departure's hold has run out and its cycle has run
        EXPECT_FALSE(stored(port2)) << "no second record";
        const std::optional<MergedUidMapping> alias = realm.object<MergedUidMapping>(port2);
        EXPECT_EQ(alias.value_or(MergedUidMapping{}).originalUid, port1);
        EXPECT_TRUE(storedConnected(port1));
        EXPECT_EQ(stored(port1)->currentAliasUid, port2);
    }
}

// Two identical headsets plugged in together, the second named with ".2" and listed first;
// the first is known from an earlier day.
TEST_P(DeviceChurn, TwoIdenticalDevicesPresentTogetherKeepTwoRecords)
{
    const QString headset = QStringLiteral("usb-headset-00ab.analog-stereo");
    const QString twin = headset + QStringLiteral(".2");
    ASSERT_TRUE(server->start({server->nullSinkModule(QStringLiteral("desk_out"))})) << server->logs();
    ASSERT_GE(server->addNullSink(twin, 2, QStringLiteral("USB_Headset")), 0);
    const int first = server->addNullSink(headset, 2, QStringLiteral("USB_Headset"));
    ASSERT_GE(first, 0);
    server->useForThisProcess();
    AudioDevice known = testsupport::makeDevice(headset, QStringLiteral("USB_Headset"), false, true, kNoPriority, 0);
    known.isInputVisible = false;
    AudioDevice desk = testsupport::makeDevice(QStringLiteral("desk_out"), QStringLiteral("desk_out"), false, true,
                                               kNoPriority, 1);
    desk.isInputVisible = false;
    engine_ = std::make_unique<EngineOnPulse>(StoredState{{known, desk}});
    AudioDeviceManager& manager = engine_->manager();

    ASSERT_TRUE(waitUntil([&] { return storedConnected(headset) && storedConnected(twin); }, kSettleTimeoutMs))
        << "each headset has a record of its own";
    EXPECT_FALSE(engine_->realm().object<MergedUidMapping>(twin));
    EXPECT_FALSE(stored(headset)->currentAliasUid);
    EXPECT_NE(stored(headset)->id, stored(twin)->id);

    // Locked on the twin, the other one unplugged: the lock stays where it is.
    ASSERT_TRUE(waitForLayerDevice(twin.toStdString()));
    ASSERT_EQ(manager.lockDevice(DeviceType::output, layerDevice(twin.toStdString()).id), noErr);
    ASSERT_TRUE(defaultSinkSettlesOn(twin));
    ASSERT_TRUE(server->unloadModule(first));
    EXPECT_TRUE(waitUntil([&] { return !storedConnected(headset); }, kSettleTimeoutMs));
    EXPECT_EQ(manager.lockedOutputUid(), twin);
    EXPECT_TRUE(defaultSinkSettlesOn(twin));
}

// Many outputs and inputs pulled in one quick burst (a dock with its hubs unplugged): the
// departures go on while cycles run.
TEST_P(DeviceChurn, EveryDepartureOfABurstIsLoggedAndDropsItsId)
{
    const bool pulseAudio = server->kind() == testsupport::AudioServerKind::pulseAudio;
    // More null sinks and sources than 2 x 25 exceed the 256 descriptors pulseaudio allows
    // itself; a few rounds make up for it.
    const int each = pulseAudio ? 25 : 60;
    const int rounds = pulseAudio ? 3 : 1;
    ASSERT_TRUE(server->start()) << server->logs();
    server->useForThisProcess();
    engine_ = std::make_unique<EngineOnPulse>(std::vector<KnownDevice>{});
    Realm& realm = engine_->realm();
    const auto connectedCount = [&] {
        int n = 0;
        for (const AudioDevice& device : realm.objects<AudioDevice>()) n += device.isConnected ? 1 : 0;
        return n;
    };

    for (int round = 0; round < rounds; ++round) {
        std::vector<int> modules;
        for (int i = 0; i < each; ++i) {
            modules.push_back(server->addNullSink(QStringLiteral("burst_out_%1").arg(i)));
            modules.push_back(server->addNullSource(QStringLiteral("burst_in_%1").arg(i)));
            ASSERT_GE(std::min(modules.end()[-1], modules.end()[-2]), 0) << server->logs();
        }
        ASSERT_TRUE(waitUntil([&] { return connectedCount() == 2 * each; }, 3 * kSettleTimeoutMs));
        spinEventLoop(500);

        if (pulseAudio) {
            // pulseaudio removes a device the moment it is asked to: asked one after the
            // other, from the end of the list, which a cycle reaches last.
            for (auto module = modules.rbegin(); module != modules.rend(); ++module)
                ASSERT_TRUE(server->unloadModule(*module));
        } else {
            // pipewire-pulse takes its time over each: asked for all at once (every module of
            // the name, its sources included), they go one by one.
            ASSERT_TRUE(server->pactl({QStringLiteral("unload-module"), QStringLiteral("module-null-sink")}));
        }
        ASSERT_TRUE(waitUntil([&] { return connectedCount() == 0; }, 3 * kSettleTimeoutMs));
        spinEventLoop(1000);
    }

    const QStringList messages = logs_.messages();
    for (const AudioDevice& device : realm.objects<AudioDevice>()) {
        EXPECT_EQ(device.id, 0) << device.uid.toStdString();
        EXPECT_EQ(messages.count(disconnectedLine + device.label + QStringLiteral(" (uid: ") + device.uid + QStringLiteral(");")),
                  rounds)
            << device.uid.toStdString();
    }
}

// Another program that puts the default sink back every time it becomes the given sink, on its
// own connection and thread: mostly quicker than Tavimor hears of the change.
class DefaultReverter {
public:
    DefaultReverter(std::string from, std::string to) : from_(std::move(from)), to_(std::move(to))
    {
        std::unique_lock lock(loop_);
        context_ = pa_context_new(loop_.api(), "tavimor-test-reverter");
        pa_context_set_subscribe_callback(
            context_, [](pa_context*, pa_subscription_event_type_t, std::uint32_t, void* self) {
                static_cast<DefaultReverter*>(self)->askDefault();
            },
            this);
        pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (pa_context_get_state(context_) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)) &&
               std::chrono::steady_clock::now() < deadline) {
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            lock.lock();
        }
        requests_.push_back(audio::PulseRequest<int>::send(
            [&](auto callback, void* data) {
                return pa_context_subscribe(context_, PA_SUBSCRIPTION_MASK_SERVER, callback, data);
            },
            [](int) {}));
    }
    ~DefaultReverter()
    {
        std::lock_guard lock(loop_);
        requests_.clear();
        pa_context_set_subscribe_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    // The server has taken a revert.
    bool reverted() const
    {
        std::lock_guard lock(loop_);
        return reverts_ > 0;
    }

private:
    void askDefault()
    {
        requests_.push_back(audio::PulseRequest<const pa_server_info*>::send(
            [&](auto callback, void* data) { return pa_context_get_server_info(context_, callback, data); },
            [this](const pa_server_info* info) {
                if (!info || !info->default_sink_name || from_ != info->default_sink_name) return;
                // Counted once answered: a request still queued when the client goes is never sent.
                requests_.push_back(audio::PulseRequest<int>::send(
                    [&](auto callback, void* data) {
                        return pa_context_set_default_sink(context_, to_.c_str(), callback, data);
                    },
                    [this](int success) { reverts_ += success ? 1 : 0; }));
            }));
    }

    std::string from_, to_;
    audio::PulseThreadedLoop loop_;
    // Guarded by the loop lock:
    pa_context* context_ = nullptr;
    std::vector<audio::PulseOperation> requests_;
    int reverts_ = 0;
};

// Tavimor makes its best sink the default; another program takes that back, at some point
// before Tavimor has seen it applied, and the sink is replugged at once (within its departure
// hold, so the device list looks unchanged). Replugged after Tavimor gave the write up, or
// while it still waits for it to show: either way the server's devices changed, and the write
// is sent again.
// Which side of the race Tavimor lands on varies (most under load): a write it saw applied
// before it was taken back is put back, and only one it never saw applied is given up as
// taken back (the failure with the not-applied status), which is what the first case waits for.
TEST_P(DeviceChurn, AWriteTakenBackIsSentAgainAfterAQuickReplug)
{
    const auto gaveTheWriteUp = [&] {
        const QString failed = QStringLiteral("⚠️ WARNING - failed to update selected output.");
        const QString takenBack = QStringLiteral(". OS status: ") + QString::number(kAudioHardwareWriteNotAppliedError);
        const QStringList messages = logs_.messages();
        return std::any_of(messages.begin(), messages.end(), [&](const QString& message) {
            return message.startsWith(failed) && message.endsWith(takenBack);
        });
    };
    for (const bool whileWaiting : {false, true}) {
        SCOPED_TRACE(whileWaiting ? "replugged while Tavimor waits for the write" : "replugged after it gave up");
        server = testsupport::makePrivateAudioServer(GetParam());
        ASSERT_TRUE(server->start({server->nullSinkModule(QStringLiteral("base"))})) << server->logs();
        server->useForThisProcess();
        engine_ = std::make_unique<EngineOnPulse>(
            std::vector<KnownDevice>{{QStringLiteral("best"), false, 0}, {QStringLiteral("base"), false, 1}});
        ASSERT_TRUE(defaultSinkSettlesOn(QStringLiteral("base")));

        int best = -1;
        {
            DefaultReverter reverter("best", "base");
            best = server->addNullSink(QStringLiteral("best"));
            ASSERT_GE(best, 0);
            if (whileWaiting) {
                ASSERT_TRUE(waitUntil([&] { return reverter.reverted(); }, kSettleTimeoutMs));
            } else {
                ASSERT_TRUE(waitUntil(gaveTheWriteUp, 3 * kSettleTimeoutMs))
                    << "a write was taken back before Tavimor saw it applied";
            }
        }
        if (!whileWaiting) {
            ASSERT_TRUE(defaultSinkSettlesOn(QStringLiteral("base"))) << "it is not sent again";
        }
        ASSERT_TRUE(server->unloadModule(best));
        ASSERT_GE(server->addNullSink(QStringLiteral("best")), 0);
        EXPECT_TRUE(defaultSinkSettlesOn(QStringLiteral("best")));
        engine_.reset();
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, DeviceChurn, onBothServers, serverName);

} // namespace
