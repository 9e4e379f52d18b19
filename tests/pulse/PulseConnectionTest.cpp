// The layer's life with the audio server: a server that is not there yet, one that dies and
// comes back, one that stops answering, and a module that competes for the default.

#include "tests/pulse/PulseLayerProbe.h"
#include "tests/support/TestSupport.h"

#include <QElapsedTimer>

#include <atomic>
#include <thread>

using namespace pulsetest;
using testsupport::spinEventLoop;
using testsupport::waitUntil;

namespace {

constexpr auto devicesChanged = kAudioHardwarePropertyDevices;
constexpr auto inputChanged = kAudioHardwarePropertyDefaultInputDevice;
constexpr auto outputChanged = kAudioHardwarePropertyDefaultOutputDevice;

bool addDevices(const testsupport::PrivatePulseServer& server)
{
    return server.addNullSink(QStringLiteral("speakers")) >= 0 && server.addNullSource(QStringLiteral("mic")) >= 0 &&
           server.pactl({QStringLiteral("set-default-sink"), QStringLiteral("speakers")}) &&
           server.pactl({QStringLiteral("set-default-source"), QStringLiteral("mic")});
}

bool announcedEverything(const NotificationCounter& counter)
{
    return counter.count(devicesChanged) >= 1 && counter.count(inputChanged) >= 1 && counter.count(outputChanged) >= 1;
}

} // namespace

TEST_F(PulseServerTest, ServerThatDiesIsAnnouncedOnceThenSilentUntilBackThenAnnouncesEverything)
{
    ASSERT_TRUE(addDevices(server));
    startBackend();
    ASSERT_TRUE(waitForDevice("speakers"));
    const std::string speakersName = layerDevice("speakers").name;
    NotificationCounter counter;

    server.kill();
    spinEventLoop(2500); // longer than the reconnect delay: a few attempts fail meanwhile
    EXPECT_EQ(counter.count(devicesChanged), 1) << "the list that cannot be read any more is news once";
    EXPECT_EQ(counter.total(), 1) << "and nothing more is reported while the server is gone";
    EXPECT_TRUE(layerDevices().empty());
    EXPECT_EQ(layerDefault(false), kAudioObjectUnknown);
    EXPECT_NE(setLayerDefault(false, 2), noErr);

    ASSERT_TRUE(server.start());
    ASSERT_TRUE(addDevices(server));
    EXPECT_TRUE(waitUntil([&] { return announcedEverything(counter); }, 30000));
    ASSERT_TRUE(waitForDevice("speakers"));
    ASSERT_TRUE(waitForDevice("mic"));
    EXPECT_EQ(layerDevice("speakers").name, speakersName);
    EXPECT_TRUE(waitUntil([] { return layerDefault(false) == layerDevice("speakers").id; }));
    EXPECT_EQ(setLayerDefault(true, layerDevice("mic").id), noErr);
}

TEST_F(PulseServerTest, WaitsForAServerThatIsNotThereYet)
{
    testsupport::LogCapture capture;
    server.stop();
    QElapsedTimer started;
    started.start();
    startBackend();
    EXPECT_LT(started.elapsed(), 5000) << "start-up does not wait for a server without bound";
    EXPECT_TRUE(layerDevices().empty());
    EXPECT_EQ(layerDefault(false), kAudioObjectUnknown);
    NotificationCounter counter;
    spinEventLoop(2500); // a few more attempts fail meanwhile

    ASSERT_TRUE(server.start());
    ASSERT_TRUE(addDevices(server));
    EXPECT_TRUE(waitForDevice("speakers"));
    EXPECT_TRUE(waitForDevice("mic"));
    EXPECT_TRUE(waitUntil([&] { return announcedEverything(counter); }));

    // Said once each, naming where the server was looked for.
    QStringList audioLines;
    for (const QString& message : capture.messages())
        if (message.startsWith(QStringLiteral("[AUDIO] - "))) audioLines << message;
    const QString where = server.folder() + QStringLiteral("/native");
    ASSERT_EQ(audioLines.size(), 2) << audioLines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(audioLines[0].startsWith(QStringLiteral("[AUDIO] - cannot reach the audio server at ")));
    EXPECT_TRUE(audioLines[0].contains(where)) << audioLines[0].toStdString();
    EXPECT_TRUE(audioLines[0].endsWith(QStringLiteral("; waiting for it")));
    EXPECT_TRUE(audioLines[1].startsWith(QStringLiteral("[AUDIO] - audio server reached at ")));
    EXPECT_TRUE(audioLines[1].contains(where)) << audioLines[1].toStdString();
}

TEST_F(PulseServerTest, AWriteToAServerThatStopsAnsweringReturnsAFailure)
{
    ASSERT_TRUE(addDevices(server));
    ASSERT_GE(server.addNullSink(QStringLiteral("other")), 0);
    startBackend();
    ASSERT_TRUE(waitForDevice("other"));
    const AudioObjectID other = layerDevice("other").id;

    server.freeze();
    EXPECT_NE(setLayerDefault(false, other), noErr);
    // The server let that write go unanswered: the next ones do not wait for it (a hang guard
    // of one write's bound for all of them together).
    QElapsedTimer again;
    again.start();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(setLayerDefault(false, other), kAudioHardwareNotRunningError);
    EXPECT_LT(again.elapsed(), 500);
    EXPECT_EQ(layerDevice("other").id, other) << "reads still answer what the server last said";
    server.thaw();

    // Once the server answers again, so does the layer.
    EXPECT_TRUE(waitUntil([&] { return setLayerDefault(false, other) == noErr; }, 30000));
    EXPECT_EQ(server.defaultSink(), QStringLiteral("other"));
}

TEST_F(PulseServerTest, LogsOnceThatSwitchOnConnectCompetesForTheDefault)
{
    const QString line = QStringLiteral("⚠️ [AUDIO] - module-switch-on-connect is loaded: it also makes new devices "
                                        "the default and competes with Tavimor for it");
    for (const bool loadedBeforeStart : {true, false}) {
        testsupport::LogCapture capture;
        int module = -1;
        if (loadedBeforeStart) module = server.loadModule(QStringLiteral("module-switch-on-connect"));
        startBackend();
        if (!loadedBeforeStart) module = server.loadModule(QStringLiteral("module-switch-on-connect"));
        ASSERT_GE(module, 0);
        EXPECT_TRUE(waitUntil([&] { return capture.contains(line); })) << "loaded before start: " << loadedBeforeStart;

        // Unloaded and loaded again: still the one line.
        ASSERT_TRUE(server.unloadModule(module));
        module = server.loadModule(QStringLiteral("module-switch-on-connect"));
        ASSERT_GE(server.addNullSink(QStringLiteral("marker")), 0);
        ASSERT_TRUE(waitForDevice("marker"));
        spinEventLoop(200);
        EXPECT_EQ(capture.messages().count(line), 1) << "loaded before start: " << loadedBeforeStart;

        audio::setAudioHardwareBackend(nullptr);
        server.unloadModule(module);
        server.pactl({QStringLiteral("unload-module"), QStringLiteral("module-null-sink")});
    }
}

TEST_F(PulseServerTest, TheBackendChosenByDefaultIsTheAudioServer)
{
    ASSERT_TRUE(addDevices(server));
    ::unsetenv("TAVIMOR_AUDIO_BACKEND");
    audio::setAudioHardwareBackend(audio::createBackendFromEnvironment());
    EXPECT_TRUE(waitForDevice("speakers"));
    EXPECT_EQ(layerDefault(true), layerDevice("mic").id);
}

// The layer's own thread keeps working while the main thread drops the layer: teardown must
// neither wait for the server nor leave a callback running on freed state (run under ASan).
TEST_F(PulseServerTest, TheLayerCanBeDroppedWhileTheServerIsBusyOrFrozen)
{
    ASSERT_TRUE(addDevices(server));
    std::atomic<bool> busy = true;
    std::thread churn([&] {
        for (int round = 0; busy; ++round) {
            const int module = server.addNullSink(QStringLiteral("churn_out"));
            server.pactl({QStringLiteral("set-default-sink"),
                          round % 2 ? QStringLiteral("speakers") : QStringLiteral("churn_out")});
            server.unloadModule(module);
        }
    });
    for (int round = 0; round < 12; ++round) {
        startBackend();
        NotificationCounter counter;
        spinEventLoop(round * 7 % 60);
        if (round % 3 == 0) setLayerDefault(false, layerDevice("speakers").id);
        audio::setAudioHardwareBackend(nullptr);
        spinEventLoop(5); // notifications queued before the drop still arrive, on nothing freed
    }
    busy = false;
    churn.join();

    startBackend();
    ASSERT_TRUE(waitForDevice("speakers"));
    server.freeze();
    audio::setAudioHardwareBackend(nullptr);
    server.thaw();

    startBackend();
    EXPECT_TRUE(waitForDevice("mic")) << "a fresh layer lists the server as before";
}
