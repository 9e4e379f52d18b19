// The device model on a real server: sinks and sources that belong to a sound card (a
// JACK-dummy card of the private PipeWire stack), headsets switching profiles, outputs coming
// and going beside others, and a start after devices left while Tavimor was stopped.

#include "platform/audio/PulseDeviceIds.h"
#include "tests/pulse/EngineOnPulse.h"
#include "tests/pulse/PulseLayerProbe.h"
#include "tests/support/PrivatePipeWireServer.h"
#include "tests/support/TestSupport.h"

#include <QElapsedTimer>

#include <iostream>
#include <map>

using namespace pulsetest;
using testsupport::spinEventLoop;
using testsupport::waitUntil;

namespace {

// Upper bound in milliseconds for each wait in these tests; settlesOn also uses it before its
// fixed 400 ms recheck.
constexpr int kSettleTimeoutMs = 10000;

// Builds a stored record with the UID given as both of makeDevice's first two arguments. Each
// visibility flag follows its direction, so a direction the device lacks is also hidden.
AudioDevice known(const QString& uid, bool input, bool output, std::int64_t inputPriority,
                  std::int64_t outputPriority)
{
    AudioDevice device = testsupport::makeDevice(uid, uid, input, output, inputPriority, outputPriority);
    device.isInputVisible = input;
    device.isOutputVisible = output;
    return device;
}

AudioDevice knownOutput(const QString& uid, std::int64_t priority)
{
    // An output-only record has no input rank (kNoPriority); knownInput below is the mirror case.
    return known(uid, false, true, kNoPriority, priority);
}

AudioDevice knownInput(const QString& uid, std::int64_t priority)
{
    return known(uid, true, false, priority, kNoPriority);
}

// Lines that tell of a failed write; a lost direction or device is not one.
QStringList failureLines(const testsupport::LogCapture& logs)
{
    // Plain substring match: any captured line containing "failed" counts, wherever the word
    // appears.
    QStringList found;
    for (const QString& line : logs.messages())
        if (line.contains(QStringLiteral("failed"))) found << line;
    return found;
}

// No hardware ID is carried by two records marked connected.
void expectNoIdOnTwoConnectedRecords(Realm& realm)
{
    // Maps each ID to the first UID seen with it. emplace refuses a second entry for the same ID,
    // and the failure message names both UIDs. Records that are disconnected or have ID 0 are
    // skipped, so several departed records sharing 0 are not flagged.
    std::map<std::int32_t, QString> owners;
    for (const AudioDevice& device : realm.objects<AudioDevice>()) {
        if (!device.isConnected || device.id == 0) continue;
        const auto [it, added] = owners.emplace(device.id, device.uid);
        EXPECT_TRUE(added) << "ID " << device.id << " names " << it->second.toStdString() << " and "
                           << device.uid.toStdString();
    }
}

class CardTopology : public testing::Test {
protected:
    void SetUp() override { testsupport::ensureCoreApplication(); }
    void TearDown() override
    {
        // The engine is destroyed before the hardware backend is cleared, so the engine goes away
        // while the backend it ran on is still set.
        engine_.reset();
        audio::setAudioHardwareBackend(nullptr);
    }

    // Starts the stack with the given cards declared.
    void startServer(const QStringList& cards)
    {
        // Every card is declared on the server before start() is called.
        for (const QString& card : cards) server_.addJackCard(card);
        ASSERT_TRUE(server_.start()) << "no server; see " << server_.folder().toStdString();
        server_.useForThisProcess();
    }

    void startEngine(const StoredState& stored)
    {
        engine_ = std::make_unique<EngineOnPulse>(stored);
        manager_ = &engine_->manager();
    }

    bool settlesOn(const std::function<QString()>& current, const QString& name)
    {
        // A name that matches for a moment and then changes again fails the check. After the first
        // match the loop spins another 400 ms and compares again.
        if (!waitUntil([&] { return current() == name; }, kSettleTimeoutMs)) return false;
        spinEventLoop(400);
        return current() == name;
    }
    bool sinkSettlesOn(const QString& sink) { return settlesOn([&] { return server_.defaultSink(); }, sink); }
    bool sourceSettlesOn(const QString& source) { return settlesOn([&] { return server_.defaultSource(); }, source); }

    // Returns the ID the layer lists for the UID; the tests compare it with kAudioObjectUnknown to
    // tell whether the device is listed at all.
    AudioObjectID idOf(const QString& uid) { return layerDevice(uid.toStdString()).id; }

    testsupport::PrivatePipeWireServer server_;
    std::unique_ptr<EngineOnPulse> engine_;
    AudioDeviceManager* manager_ = nullptr;
    testsupport::LogCapture logs_;
};

TEST_F(CardTopology, EachOutputOfACardIsADeviceOfItsOwn)
{
    startServer({QStringLiteral("laptop")});
    const int hdmi = server_.addCardSink(QStringLiteral("laptop"), QStringLiteral("laptop_hdmi"), QStringLiteral("HDMI"));
    ASSERT_GE(hdmi, 0);
    ASSERT_GE(server_.addCardSink(QStringLiteral("laptop"), QStringLiteral("laptop_speakers"), QStringLiteral("Speakers")), 0);
    ASSERT_GE(server_.addCardSink(QStringLiteral("laptop"), QStringLiteral("laptop_phones"), QStringLiteral("Headphones")), 0);
    ASSERT_GE(server_.addCardSource(QStringLiteral("laptop"), QStringLiteral("laptop_mic"), QStringLiteral("Microphone")), 0);
    // Rank 0 is best: HDMI 0, speakers 1, headphones 2. With no lock, the default sink settles on
    // laptop_hdmi.
    startEngine({{knownOutput(QStringLiteral("laptop_hdmi"), 0), knownOutput(QStringLiteral("laptop_speakers"), 1),
                  knownOutput(QStringLiteral("laptop_phones"), 2)}});
    ASSERT_TRUE(sinkSettlesOn(QStringLiteral("laptop_hdmi")));

    // Each lock in turn must move the default onto that sink, whatever its rank.
    for (const char* sink : {"laptop_phones", "laptop_speakers", "laptop_hdmi"}) {
        const QString uid = QString::fromLatin1(sink);
        ASSERT_NE(idOf(uid), kAudioObjectUnknown) << sink;
        EXPECT_EQ(manager_->lockDevice(DeviceType::output, idOf(uid)), noErr) << sink;
        EXPECT_TRUE(sinkSettlesOn(uid)) << sink;
    }
    // The microphone has no stored record yet still gets a layer ID.
    EXPECT_NE(idOf(QStringLiteral("laptop_mic")), kAudioObjectUnknown);
    // With the lock released, ranks decide again. Once HDMI is unloaded, speakers (rank 1) is the
    // best sink left.
    manager_->unlockDevice(DeviceType::output);

    ASSERT_TRUE(server_.unloadModule(hdmi));
    EXPECT_TRUE(sinkSettlesOn(QStringLiteral("laptop_speakers")));
    EXPECT_EQ(failureLines(logs_), QStringList{});
}

// A headset stored by an earlier version as one card-level device (both directions, ranks and
// an output lock) switches between output only and output with microphone, with a short and a
// long gap while the server re-creates its endpoints.
TEST_F(CardTopology, AHeadsetKeepsItsRecordRanksAndLockThroughProfileSwitches)
{
    startServer({QStringLiteral("headset")});
    const QString card = server_.cardName(QStringLiteral("headset"));
    int sink = server_.addCardSink(QStringLiteral("headset"), QStringLiteral("bt_a2dp"), QStringLiteral("Headset"));
    // Stays -1 until the first switch creates the headset's source.
    int mic = -1;
    ASSERT_GE(sink, 0);
    ASSERT_GE(server_.addNullSource(QStringLiteral("laptop_mic")), 0);
    ASSERT_GE(server_.addNullSource(QStringLiteral("desk_mic")), 0);
    ASSERT_GE(server_.addNullSink(QStringLiteral("speakers")), 0);
    // The card-level record has rank 0 in both directions, and the card's UID is passed as the
    // third StoredState member. The later lockedOutputUid checks expect that same UID. At start
    // the card has no source, so laptop_mic (rank 1) is the default input.
    startEngine({{known(card, true, true, 0, 0), knownInput(QStringLiteral("laptop_mic"), 1),
                  knownInput(QStringLiteral("desk_mic"), 2), knownOutput(QStringLiteral("speakers"), 1)},
                 std::nullopt,
                 card});
    ASSERT_TRUE(sinkSettlesOn(QStringLiteral("bt_a2dp")));
    ASSERT_TRUE(sourceSettlesOn(QStringLiteral("laptop_mic")));

    // Both switches run once with a 20 ms gap and once with a 300 ms gap.
    for (int gapMs : {20, 300}) {
        SCOPED_TRACE(gapMs);
        // Output only -> output and microphone.
        ASSERT_TRUE(server_.unloadModule(sink));
        spinEventLoop(gapMs);
        sink = server_.addCardSink(QStringLiteral("headset"), QStringLiteral("bt_hfp"), QStringLiteral("Headset"));
        mic = server_.addCardSource(QStringLiteral("headset"), QStringLiteral("bt_hfp_mic"), QStringLiteral("Headset"));
        ASSERT_GE(sink, 0);
        ASSERT_GE(mic, 0);
        // The card record's input rank 0 beats laptop_mic's 1, so the new bt_hfp_mic source wins.
        EXPECT_TRUE(sourceSettlesOn(QStringLiteral("bt_hfp_mic"))) << "ranked first in input from before";
        EXPECT_TRUE(sinkSettlesOn(QStringLiteral("bt_hfp")));
        EXPECT_EQ(manager_->lockedOutputUid(), card);
        // An input lock is taken through the card's own ID, not the source's.
        EXPECT_EQ(manager_->lockDevice(DeviceType::input, idOf(card)), noErr);
        EXPECT_EQ(manager_->lockedInputUid(), card);

        // Back to output only: the microphone goes, the next-ranked one takes over.
        ASSERT_TRUE(server_.unloadModule(mic));
        ASSERT_TRUE(server_.unloadModule(sink));
        spinEventLoop(gapMs);
        sink = server_.addCardSink(QStringLiteral("headset"), QStringLiteral("bt_a2dp"), QStringLiteral("Headset"));
        ASSERT_GE(sink, 0);
        QElapsedTimer taken;
        taken.start();
        // With the headset's source gone, rank 1 (laptop_mic) must become the default input. The
        // time this takes is printed.
        EXPECT_TRUE(waitUntil([&] { return layerDefault(true) == idOf(QStringLiteral("laptop_mic")); }, kSettleTimeoutMs));
        std::cout << "next microphone the default " << taken.elapsed() << " ms after the new profile's sink is up\n";
        EXPECT_TRUE(sinkSettlesOn(QStringLiteral("bt_a2dp")));
        EXPECT_EQ(manager_->lockedOutputUid(), card);
        // The input lock does not outlive the source it was taken on, while the output lock stays
        // on the card.
        EXPECT_FALSE(manager_->lockedInputUid().has_value());

        // The user's own choice afterwards is put back.
        ASSERT_TRUE(server_.setDefaultSource(QStringLiteral("desk_mic")));
        EXPECT_TRUE(sourceSettlesOn(QStringLiteral("laptop_mic")));
    }
    // No departure may be logged across either switch.
    EXPECT_FALSE(logs_.messages().join(QLatin1Char('\n')).contains(QStringLiteral("[⭕ DISCONNECTED]")));
    EXPECT_EQ(failureLines(logs_), QStringList{});
    const auto headset = engine_->realm().object<AudioDevice>(card);
    ASSERT_TRUE(headset);
    // The card record keeps its rank 0 in both directions after all switches.
    EXPECT_EQ(headset->inputPriority, 0);
    EXPECT_EQ(headset->outputPriority, 0);
}

// A card whose microphone goes away and comes back while its output stays.
TEST_F(CardTopology, ACardLosingItsSourceKeepsItsRankForItsReturn)
{
    startServer({QStringLiteral("usb")});
    const QString card = server_.cardName(QStringLiteral("usb"));
    ASSERT_GE(server_.addCardSink(QStringLiteral("usb"), QStringLiteral("usb_out"), QStringLiteral("USB")), 0);
    int mic = server_.addCardSource(QStringLiteral("usb"), QStringLiteral("usb_mic"), QStringLiteral("USB"));
    ASSERT_GE(mic, 0);
    ASSERT_GE(server_.addNullSource(QStringLiteral("laptop_mic")), 0);
    // The card record ranks 0 in both directions, so usb_mic starts as default input over
    // laptop_mic's 1.
    startEngine({{known(card, true, true, 0, 0), knownInput(QStringLiteral("laptop_mic"), 1)}});
    ASSERT_TRUE(sourceSettlesOn(QStringLiteral("usb_mic")));

    ASSERT_TRUE(server_.unloadModule(mic));
    EXPECT_TRUE(sourceSettlesOn(QStringLiteral("laptop_mic")));
    // The record loses its input but stays connected, because its sink is still present.
    EXPECT_TRUE(waitUntil([&] { return !engine_->realm().object<AudioDevice>(card)->hasInput; }, kSettleTimeoutMs));
    EXPECT_TRUE(engine_->realm().object<AudioDevice>(card)->isConnected);
    EXPECT_EQ(engine_->realm().object<AudioDevice>(card)->inputPriority, 0);

    mic = server_.addCardSource(QStringLiteral("usb"), QStringLiteral("usb_mic"), QStringLiteral("USB"));
    ASSERT_GE(mic, 0);
    EXPECT_TRUE(sourceSettlesOn(QStringLiteral("usb_mic")));
    // The returning microphone takes the default back without shifting laptop_mic's stored rank.
    EXPECT_EQ(engine_->realm().object<AudioDevice>(QStringLiteral("laptop_mic"))->inputPriority, 1);
    EXPECT_EQ(failureLines(logs_), QStringList{});
}

// A graphics card with several HDMI outputs: a third screen plugged in and out again.
TEST_F(CardTopology, OutputsComingAndGoingKeepTheOthersUidsRanksAndLocks)
{
    startServer({QStringLiteral("gpu")});
    ASSERT_GE(server_.addCardSink(QStringLiteral("gpu"), QStringLiteral("gpu_hdmi1"), QStringLiteral("HDMI 1")), 0);
    ASSERT_GE(server_.addCardSink(QStringLiteral("gpu"), QStringLiteral("gpu_hdmi2"), QStringLiteral("HDMI 2")), 0);
    // The stored lock on gpu_hdmi1 outweighs gpu_hdmi2's better rank, so the default is gpu_hdmi1.
    startEngine({{knownOutput(QStringLiteral("gpu_hdmi2"), 0), knownOutput(QStringLiteral("gpu_hdmi1"), 1)},
                 std::nullopt,
                 QStringLiteral("gpu_hdmi1")});
    ASSERT_TRUE(sinkSettlesOn(QStringLiteral("gpu_hdmi1")));
    const auto stored = [&](const char* uid) { return engine_->realm().object<AudioDevice>(QString::fromLatin1(uid)); };

    const int third = server_.addCardSink(QStringLiteral("gpu"), QStringLiteral("gpu_hdmi3"), QStringLiteral("HDMI 3"));
    ASSERT_GE(third, 0);
    ASSERT_TRUE(waitForLayerDevice("gpu_hdmi3"));
    // The third output gets a stored record of its own before it is removed.
    EXPECT_TRUE(waitUntil([&] { return stored("gpu_hdmi3").has_value(); }, kSettleTimeoutMs));
    ASSERT_TRUE(server_.unloadModule(third));
    ASSERT_TRUE(waitForLayerDevice("gpu_hdmi3", false));
    EXPECT_TRUE(sinkSettlesOn(QStringLiteral("gpu_hdmi1")));

    EXPECT_EQ(manager_->lockedOutputUid(), QStringLiteral("gpu_hdmi1"));
    EXPECT_EQ(stored("gpu_hdmi2")->outputPriority, 0);
    EXPECT_EQ(stored("gpu_hdmi1")->outputPriority, 1);
    // The removed output keeps its record, ranked after the existing two.
    EXPECT_EQ(stored("gpu_hdmi3")->outputPriority, 2);
    EXPECT_TRUE(stored("gpu_hdmi1")->isConnected);
    EXPECT_TRUE(stored("gpu_hdmi2")->isConnected);
    // Only these three records exist: no duplicate or alias records were added.
    EXPECT_EQ(engine_->realm().objects<AudioDevice>().size(), 3u);
}

// Tavimor was stopped while the best-ranked output left; its record still says connected,
// with an ID that, worst of all, the layer now gives the worst-ranked output.
class StartAfterDevicesLeft : public AudioServerTest {};

TEST_P(StartAfterDevicesLeft, TheBestRankedPresentDeviceBecomesTheDefault)
{
    ASSERT_TRUE(server->start({server->nullSinkModule(QStringLiteral("desk_out")),
                               server->nullSinkModule(QStringLiteral("tv_out"))}));
    server->useForThisProcess();
    ASSERT_TRUE(server->setDefaultSink(QStringLiteral("tv_out")));
    AudioDevice gone = knownOutput(QStringLiteral("gone_out"), 0);
    gone.isConnected = true;
    // The stale record carries the ID the layer would prefer for tv_out. Matching by ID alone
    // would take tv_out for the departed device.
    gone.id = std::int32_t(audio::PulseDeviceIds::preferredId("tv_out"));
    EngineOnPulse engine({{gone, knownOutput(QStringLiteral("desk_out"), 1), knownOutput(QStringLiteral("tv_out"), 2)},
                          std::nullopt,
                          QStringLiteral("gone_out")});

    // desk_out is the best-ranked output that is present, so it must replace tv_out as the
    // default.
    EXPECT_TRUE(waitUntil([&] { return server->defaultSink() == QStringLiteral("desk_out"); }, kSettleTimeoutMs));
    spinEventLoop(400);
    EXPECT_EQ(server->defaultSink(), QStringLiteral("desk_out"));
    expectNoIdOnTwoConnectedRecords(engine.realm());
}

// Runs the suite once per server kind from onBothServers, named through serverName.
INSTANTIATE_TEST_SUITE_P(Servers, StartAfterDevicesLeft, onBothServers, serverName);

} // namespace
