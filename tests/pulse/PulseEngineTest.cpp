// The switching engine on a real audio server: priorities, defaults set by others, locks,
// and a server that dies and comes back.

#include "tests/pulse/EngineOnPulse.h"
#include "tests/pulse/PulseLayerProbe.h"
#include "tests/support/TestSupport.h"


using namespace pulsetest;
using testsupport::spinEventLoop;
using testsupport::waitUntil;

namespace {

const QStringList devicesAtStart{QStringLiteral("module-null-sink sink_name=desk_out"),
                                 QStringLiteral("module-null-sink sink_name=tv_out"),
                                 QStringLiteral("module-null-source source_name=desk_mic")};

class PulseEngine : public PulseServerTest {
protected:
    void SetUp() override
    {
        PulseServerTest::SetUp();
        server.stop();
        ASSERT_TRUE(server.start(devicesAtStart));
        ASSERT_TRUE(server.pactl({QStringLiteral("set-default-sink"), QStringLiteral("tv_out")}));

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
        PulseServerTest::TearDown();
    }

    // The server's default sink becomes that sink and stays so for a while.
    bool defaultSinkSettlesOn(const QString& sink)
    {
        if (!waitUntil([&] { return server.defaultSink() == sink; }, 5000)) return false;
        spinEventLoop(400);
        return server.defaultSink() == sink;
    }

    AudioObjectID idOf(const char* uid) { return layerDevice(uid).id; }

    std::unique_ptr<EngineOnPulse> engine_;
    AudioDeviceManager* manager_ = nullptr;
};

} // namespace

TEST_F(PulseEngine, TheBestRankedConnectedDeviceBecomesTheDefault)
{
    EXPECT_EQ(server.defaultSource(), QStringLiteral("desk_mic"));

    const int usb = server.addNullSink(QStringLiteral("usb_out"));
    ASSERT_GE(usb, 0);
    EXPECT_TRUE(defaultSinkSettlesOn(QStringLiteral("usb_out"))) << "the device ranked first takes over";

    ASSERT_TRUE(server.unloadModule(usb));
    EXPECT_TRUE(defaultSinkSettlesOn(QStringLiteral("desk_out"))) << "then the next-ranked";
}

TEST_F(PulseEngine, ADefaultSetByAnotherClientIsPutBack)
{
    ASSERT_GE(server.addNullSource(QStringLiteral("line_in")), 0);
    struct Case {
        const char* command;
        const char* intruder;
        std::function<QString()> current;
        const char* ours;
    };
    const Case cases[] = {
        {"set-default-sink", "tv_out", [&] { return server.defaultSink(); }, "desk_out"},
        {"set-default-source", "line_in", [&] { return server.defaultSource(); }, "desk_mic"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(waitUntil([&] { return c.current() == QLatin1String(c.ours); }, 5000)) << c.command;
        ASSERT_TRUE(server.pactl({QLatin1String(c.command), QLatin1String(c.intruder)}));
        EXPECT_TRUE(waitUntil([&] { return c.current() == QLatin1String(c.ours); }, 5000)) << c.command;
    }
}

TEST_F(PulseEngine, ALockedDeviceStaysTheDefaultUntilItLeaves)
{
    ASSERT_EQ(manager_->lockDevice(DeviceType::output, idOf("tv_out")), noErr);
    EXPECT_TRUE(defaultSinkSettlesOn(QStringLiteral("tv_out")));

    ASSERT_GE(server.addNullSink(QStringLiteral("usb_out")), 0);
    EXPECT_TRUE(defaultSinkSettlesOn(QStringLiteral("tv_out"))) << "a better-ranked arrival does not win over a lock";
    ASSERT_TRUE(server.pactl({QStringLiteral("set-default-sink"), QStringLiteral("desk_out")}));
    EXPECT_TRUE(defaultSinkSettlesOn(QStringLiteral("tv_out"))) << "nor does another client";

    ASSERT_TRUE(server.pactl({QStringLiteral("unload-module"), QStringLiteral("module-null-sink")})); // every null sink
    ASSERT_GE(server.addNullSink(QStringLiteral("usb_out")), 0);
    EXPECT_TRUE(defaultSinkSettlesOn(QStringLiteral("usb_out")));
    EXPECT_FALSE(manager_->lockedOutputUid().has_value()) << "the lock went with its device";
}

TEST_F(PulseEngine, AfterTheServerRestartsTheDefaultsAndALockAreRestored)
{
    ASSERT_EQ(manager_->lockDevice(DeviceType::output, idOf("tv_out")), noErr);
    ASSERT_TRUE(defaultSinkSettlesOn(QStringLiteral("tv_out")));

    server.kill();
    spinEventLoop(1500);
    ASSERT_TRUE(server.start(devicesAtStart));
    ASSERT_TRUE(server.pactl({QStringLiteral("set-default-sink"), QStringLiteral("desk_out")}));

    EXPECT_TRUE(defaultSinkSettlesOn(QStringLiteral("tv_out")));
    EXPECT_EQ(manager_->lockedOutputUid(), QStringLiteral("tv_out"));
    EXPECT_TRUE(waitUntil([&] { return server.defaultSource() == QStringLiteral("desk_mic"); }));
    EXPECT_EQ(manager_->UiSelectedOutputId(), idOf("tv_out")) << "published with the new ID";
}
