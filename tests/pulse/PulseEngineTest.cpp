// The switching engine on a real audio server, on PulseAudio and on PipeWire: priorities,
// defaults set by others, locks, and a server that dies and comes back.

#include "tests/pulse/EngineOnPulse.h"
#include "tests/pulse/PulseLayerProbe.h"
#include "tests/support/PrivatePipeWireServer.h"
#include "tests/support/TestSupport.h"

using namespace pulsetest;
using testsupport::AudioServerKind;
using testsupport::spinEventLoop;
using testsupport::waitUntil;

namespace {

// Generous: a PipeWire stack under a loaded CI machine is slower to settle than a pulseaudio.
constexpr int kSettleTimeoutMs = 10000;

class PulseEngine : public AudioServerTest {
protected:
    void SetUp() override
    {
        AudioServerTest::SetUp();
        ASSERT_TRUE(server->start(devicesAtStart())) << server->logs();
        server->useForThisProcess();
        ASSERT_TRUE(server->setDefaultSink(QStringLiteral("tv_out")));

        // Known from before, best first: usb_out, desk_out, tv_out; usb_mic, desk_mic.
        engine_ = std::make_unique<EngineOnPulse>(std::vector<KnownDevice>{{QStringLiteral("usb_out"), false, 0},
                                                                           {QStringLiteral("desk_out"), false, 1},
                                                                           {QStringLiteral("tv_out"), false, 2},
                                                                           {QStringLiteral("usb_mic"), true, 0},
                                                                           {QStringLiteral("desk_mic"), true, 1}});
        manager_ = &engine_->manager();
        ASSERT_TRUE(defaultSinkSettlesOn(QStringLiteral("desk_out")));
    }

    void TearDown() override
    {
        engine_.reset();
        AudioServerTest::TearDown();
    }

    QStringList devicesAtStart() const
    {
        return {server->nullSinkModule(QStringLiteral("desk_out")), server->nullSinkModule(QStringLiteral("tv_out")),
                server->nullSourceModule(QStringLiteral("desk_mic"))};
    }

    // The server's default sink becomes that sink and stays so for a while.
    bool defaultSinkSettlesOn(const QString& sink)
    {
        if (!waitUntil([&] { return server->defaultSink() == sink; }, kSettleTimeoutMs)) return false;
        spinEventLoop(400);
        return server->defaultSink() == sink;
    }

    AudioObjectID idOf(const char* uid) { return layerDevice(uid).id; }

    std::unique_ptr<EngineOnPulse> engine_;
    AudioDeviceManager* manager_ = nullptr;
};

TEST_P(PulseEngine, TheBestRankedConnectedDeviceBecomesTheDefault)
{
    EXPECT_EQ(server->defaultSource(), QStringLiteral("desk_mic"));

    const int usb = server->addNullSink(QStringLiteral("usb_out"));
    ASSERT_GE(usb, 0);
    EXPECT_TRUE(defaultSinkSettlesOn(QStringLiteral("usb_out"))) << "the device ranked first takes over";

    ASSERT_TRUE(server->unloadModule(usb));
    EXPECT_TRUE(defaultSinkSettlesOn(QStringLiteral("desk_out"))) << "then the next-ranked";
}

TEST_P(PulseEngine, ADefaultSetByAnotherClientIsPutBack)
{
    ASSERT_GE(server->addNullSource(QStringLiteral("line_in")), 0);
    ASSERT_TRUE(waitForLayerDevice("line_in"));
    const auto pipeWire = dynamic_cast<testsupport::PrivatePipeWireServer*>(server.get());
    struct Case {
        const char* how;
        std::function<bool(const QString&)> setDefault;
        std::function<QString()> current;
        const char* intruder;
        const char* ours;
    };
    std::vector<Case> cases = {
        {"pactl set-default-sink", [&](const QString& name) { return server->setDefaultSink(name); },
         [&] { return server->defaultSink(); }, "tv_out", "desk_out"},
        {"pactl set-default-source", [&](const QString& name) { return server->setDefaultSource(name); },
         [&] { return server->defaultSource(); }, "line_in", "desk_mic"},
    };
    if (pipeWire) { // as the desktop's sound settings do on PipeWire
        const auto wpctl = [=](const QString& name) { return pipeWire->wpctlSetDefault(name); };
        cases.push_back({"wpctl set-default (sink)", wpctl, [&] { return server->defaultSink(); }, "tv_out", "desk_out"});
        cases.push_back(
            {"wpctl set-default (source)", wpctl, [&] { return server->defaultSource(); }, "line_in", "desk_mic"});
    }
    for (const Case& c : cases) {
        ASSERT_TRUE(waitUntil([&] { return c.current() == QLatin1String(c.ours); }, kSettleTimeoutMs)) << c.how;
        ASSERT_TRUE(c.setDefault(QLatin1String(c.intruder))) << c.how;
        EXPECT_TRUE(waitUntil([&] { return c.current() == QLatin1String(c.ours); }, kSettleTimeoutMs)) << c.how;
    }
}

TEST_P(PulseEngine, ALockedDeviceStaysTheDefaultUntilItLeaves)
{
    ASSERT_EQ(manager_->lockDevice(DeviceType::output, idOf("tv_out")), noErr);
    EXPECT_TRUE(defaultSinkSettlesOn(QStringLiteral("tv_out")));

    ASSERT_GE(server->addNullSink(QStringLiteral("usb_out")), 0);
    EXPECT_TRUE(defaultSinkSettlesOn(QStringLiteral("tv_out"))) << "a better-ranked arrival does not win over a lock";
    ASSERT_TRUE(server->setDefaultSink(QStringLiteral("desk_out")));
    EXPECT_TRUE(defaultSinkSettlesOn(QStringLiteral("tv_out"))) << "nor does another client";

    ASSERT_TRUE(server->pactl({QStringLiteral("unload-module"), QStringLiteral("module-null-sink")})); // every null sink
    ASSERT_GE(server->addNullSink(QStringLiteral("usb_out")), 0);
    EXPECT_TRUE(defaultSinkSettlesOn(QStringLiteral("usb_out")));
    // A device gone is acted on once the layer's profile-switch grace has run out.
    EXPECT_TRUE(waitUntil([&] { return !manager_->lockedOutputUid().has_value(); }, kSettleTimeoutMs))
        << "the lock went with its device";
}

TEST_P(PulseEngine, AfterTheServerRestartsTheDefaultsAndALockAreRestored)
{
    ASSERT_EQ(manager_->lockDevice(DeviceType::output, idOf("tv_out")), noErr);
    ASSERT_TRUE(defaultSinkSettlesOn(QStringLiteral("tv_out")));

    server->kill();
    spinEventLoop(1500);
    ASSERT_TRUE(server->start(devicesAtStart()));
    ASSERT_TRUE(server->setDefaultSink(QStringLiteral("desk_out")));

    EXPECT_TRUE(defaultSinkSettlesOn(QStringLiteral("tv_out")));
    EXPECT_EQ(manager_->lockedOutputUid(), QStringLiteral("tv_out"));
    EXPECT_TRUE(waitUntil([&] { return server->defaultSource() == QStringLiteral("desk_mic"); }, kSettleTimeoutMs));
    EXPECT_EQ(manager_->UiSelectedOutputId(), idOf("tv_out")) << "published with the new ID";
}

// Another program (a user's sqlite3 shell) holds the database's write lock while a device
// arrives: longer than a write ever waited for it. The engine neither waits for it nor loses
// the arrival: once the lock is gone the device is stored and, ranked first, made the default.
TEST_P(PulseEngine, ADeviceThatArrivesWhileAnotherProgramHoldsTheDatabaseIsStoredOnceItIsFree)
{
    const testsupport::LogCapture logs;
    testsupport::WriteLockHolder other(engine_->realm().configuration().fileURL);
    ASSERT_TRUE(other.holds());

    ASSERT_GE(server->addNullSink(QStringLiteral("usb_out")), 0);
    spinEventLoop(6000);
    EXPECT_FALSE(engine_->realm().object<AudioDevice>(QStringLiteral("usb_out"))->isConnected);

    other.release();
    EXPECT_TRUE(defaultSinkSettlesOn(QStringLiteral("usb_out")));
    EXPECT_TRUE(engine_->realm().object<AudioDevice>(QStringLiteral("usb_out"))->isConnected);
    const QStringList messages = logs.messages();
    EXPECT_TRUE(messages.filter(QStringLiteral("⚠️ ERROR")).isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(messages.filter(QStringLiteral("⏳ Database held by another program")).size(), 1);
}

// Another program holds the database while the default is taken from the locked device, and
// then while the lock is let go: both are acted on within the usual delay, as the choice of
// the default only reads the database.
TEST_P(PulseEngine, WhileAnotherProgramHoldsTheDatabaseTheDefaultsAreStillEnforced)
{
    ASSERT_EQ(manager_->lockDevice(DeviceType::output, idOf("tv_out")), noErr);
    ASSERT_TRUE(defaultSinkSettlesOn(QStringLiteral("tv_out")));
    const QString path = engine_->realm().configuration().fileURL;
    testsupport::WriteLockHolder other(path);
    ASSERT_TRUE(other.holds());

    ASSERT_TRUE(server->setDefaultSink(QStringLiteral("desk_out")));
    EXPECT_TRUE(defaultSinkSettlesOn(QStringLiteral("tv_out"))) << "put back";
    manager_->unlockDevice(DeviceType::output);
    EXPECT_TRUE(defaultSinkSettlesOn(QStringLiteral("desk_out"))) << "the best-ranked once unlocked";
    EXPECT_TRUE(testsupport::isWriteLocked(path)) << "all while the hold lasted";
    other.release();
}

INSTANTIATE_TEST_SUITE_P(Servers, PulseEngine, onBothServers, serverName);

} // namespace
