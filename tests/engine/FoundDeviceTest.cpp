// The device probe over the simulated hardware: enumeration, captures and live reads.
#include "engine/FoundDevice.h"
#include "tests/engine/EngineFixture.h"

namespace enginetest {
namespace {

using FoundDeviceTest = EngineTest;

// One row of the table: a device with the same buffer layout in both directions, and whether that
// layout should count as a capability.
struct CapabilityCase {
    const char* name;
    std::vector<std::uint32_t> streams;
    bool expected;
};

TEST_F(FoundDeviceTest, CapabilityIsTrueOnlyWhenSomeBufferHasChannels)
{
    // Buffers with zero channels never count; one buffer with channels is enough, so {0, 2} is
    // true while {0, 0} is false.
    const CapabilityCase cases[] = {
        {"no buffers", {}, false},
        {"only silent buffers", {0, 0}, false},
        {"a silent and a stereo buffer", {0, 2}, true},
        {"one mono buffer", {1}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The simulation is not reset between rows, so devices pile up; each row looks its own
        // device up by ID rather than by position.
        const AudioObjectID id = addDevice(std::string("uid-") + c.name, c.name, c.streams, c.streams);
        const FoundDevices devices = enumerateDevices();
        const auto it = std::find_if(devices.begin(), devices.end(), [&](const auto& d) { return d->id == id; });
        ASSERT_NE(it, devices.end());
        EXPECT_EQ((*it)->hasOutput(), c.expected);
        EXPECT_EQ((*it)->hasInput(), c.expected);
        // The capture taken at enumeration must agree with the live read.
        EXPECT_EQ((*it)->originalHasOutput, c.expected);
    }
}

TEST_F(FoundDeviceTest, EnumerationCapturesUidNameAndCapabilitiesInListOrder)
{
    const AudioObjectID speaker = addDevice("speaker-uid", "Speaker", none, stereo);
    const AudioObjectID mic = addDevice("mic-uid", "Mic", mono, none);

    const FoundDevices devices = enumerateDevices();
    // Enumeration keeps the order in which the devices were added: speaker first, microphone
    // second.
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0]->id, speaker);
    EXPECT_EQ(devices[0]->originalUid, QStringLiteral("speaker-uid"));
    EXPECT_EQ(devices[0]->originalName, QStringLiteral("Speaker"));
    EXPECT_EQ(devices[0]->originalHasOutput, true);
    EXPECT_EQ(devices[0]->originalHasInput, false);
    EXPECT_EQ(devices[1]->id, mic);
    EXPECT_TRUE(devices[1]->isAlive());

    // The UID and name answer from the capture, the capabilities and liveness live.
    sim_->failUidRead(mic, kAudioHardwareBadObjectError);
    sim_->setStreams(mic, none, stereo);
    sim_->setAlive(mic, false);
    EXPECT_EQ(devices[1]->uid(), QStringLiteral("mic-uid"));
    EXPECT_TRUE(devices[1]->hasOutput());
    EXPECT_FALSE(devices[1]->hasInput());
    EXPECT_FALSE(devices[1]->isAlive());
}

TEST_F(FoundDeviceTest, FailedReadsLeaveCapturesAbsentAndAreRetriedLive)
{
    const AudioObjectID id = addDevice("odd-uid", "Odd", mono, stereo);
    // All three reads fail during enumeration, so no capture can be taken.
    sim_->failUidRead(id, -10);
    sim_->failNameRead(id, -10);
    sim_->failStreamRead(id, -10);

    const FoundDevices devices = enumerateDevices();
    ASSERT_EQ(devices.size(), 1u);
    const FoundDevice& device = *devices[0];
    EXPECT_FALSE(device.originalUid);
    EXPECT_FALSE(device.originalName);
    // A failed capability read captures false, not an absent value.
    EXPECT_EQ(device.originalHasInput, false); // a failed read captures false
    EXPECT_EQ(device.originalHasOutput, false);
    EXPECT_FALSE(device.uid());
    EXPECT_FALSE(device.name());
    EXPECT_FALSE(device.hasInput());

    // Once the reads succeed again, the live accessors recover even though the captures stay
    // empty.
    sim_->failUidRead(id, std::nullopt);
    sim_->failNameRead(id, std::nullopt);
    sim_->failStreamRead(id, std::nullopt);
    EXPECT_EQ(device.uid(), QStringLiteral("odd-uid"));
    EXPECT_EQ(device.name(), QStringLiteral("Odd"));
    EXPECT_TRUE(device.hasInput());
    EXPECT_TRUE(device.hasOutput());
}

TEST_F(FoundDeviceTest, FailedListReadsLogTheStatusAndGiveNoDevices)
{
    addDevice("a", "A", none, stereo);

    // A failure at either step of the list read gives an empty list and logs the status together
    // with the function that returned it.
    sim_->failDeviceListSizeRead(-50);
    EXPECT_TRUE(enumerateDevices().empty());
    sim_->failDeviceListSizeRead(std::nullopt);
    sim_->failDeviceListDataRead(kAudioHardwareNotRunningError);
    EXPECT_TRUE(enumerateDevices().empty());

    // The size failure must be logged before the data failure, in the order the two were provoked.
    expectInOrder({QStringLiteral("ERROR - -50 from AudioObjectGetPropertyDataSize"),
                   QStringLiteral("ERROR - ") + QString::number(kAudioHardwareNotRunningError) +
                       QStringLiteral(" from AudioObjectGetPropertyData")});
}

TEST_F(FoundDeviceTest, EmptySystemGivesNoDevicesWithoutError)
{
    // An empty list is not a failure: nothing is logged as an error.
    EXPECT_TRUE(enumerateDevices().empty());
    EXPECT_TRUE(messagesStartingWith(QStringLiteral("ERROR")).isEmpty());
}

TEST_F(FoundDeviceTest, ListShrinkingBetweenSizeAndDataLeavesTrailingUnknownIds)
{
    const AudioObjectID first = addDevice("a", "A", none, stereo);
    addDevice("b", "B", none, stereo);
    addDevice("c", "C", none, stereo);
    // The list is sized for three, but the data read returns only one ID. The two slots the read
    // leaves unfilled keep kAudioObjectUnknown.
    sim_->shrinkListBeforeNextDataRead(2);

    const FoundDevices devices = enumerateDevices();
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices[0]->id, first);
    EXPECT_EQ(devices[1]->id, kAudioObjectUnknown);
    EXPECT_EQ(devices[2]->id, kAudioObjectUnknown);
}

TEST_F(FoundDeviceTest, CurrentDefaultReadsEachDirectionAndZeroOnFailure)
{
    const AudioObjectID speaker = addDevice("speaker", "Speaker", none, stereo);
    const AudioObjectID mic = addDevice("mic", "Mic", mono, none);
    sim_->setDefaultFromOutside(false, speaker);
    sim_->setDefaultFromOutside(true, mic);
    EXPECT_EQ(currentDefaultDeviceId(DeviceType::output), speaker);
    EXPECT_EQ(currentDefaultDeviceId(DeviceType::input), mic);

    // The failing read gives kAudioObjectUnknown for the direction, with no log line.
    sim_->failDefaultRead(-1);
    EXPECT_EQ(currentDefaultDeviceId(DeviceType::output), kAudioObjectUnknown);
    EXPECT_TRUE(messagesStartingWith(QStringLiteral("ERROR")).isEmpty()); // nothing is logged
}

TEST_F(FoundDeviceTest, DevicesWithTheSameUidAreEqualWhateverTheirIds)
{
    // a and c share an ID and b has another; equality is decided by originalUid alone.
    FoundDevice a(100), b(200), c(100);
    a.originalUid = QStringLiteral("same");
    b.originalUid = QStringLiteral("same");
    c.originalUid = QStringLiteral("other");
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == c);
}

} // namespace
} // namespace enginetest
