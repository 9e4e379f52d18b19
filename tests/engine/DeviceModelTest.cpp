// Devices whose directions change with the server, and IDs that a stored record may still
// carry from an earlier run.
#include "engine/AudioDeviceWatcher.h"
#include "tests/engine/EngineFixture.h"

#include <QSettings>

#include <map>

namespace enginetest {
namespace {

class DeviceModelTest : public EngineTest {
protected:
    // The manager, driven by the hardware listeners.
    void start()
    {
        startManager();
        watchHardware();
        settle();
    }

    // Two microphones ranked 0 and 1, and a headset, output only so far, ranked first in output.
    void desk()
    {
        laptopMic_ = addDevice("laptop-mic", "Laptop Microphone", mono, none);
        usbMic_ = addDevice("usb-mic", "USB Microphone", mono, none);
        headset_ = addDevice("headset", "Headset", none, stereo);
        store(storedDevice("laptop-mic", "Laptop Microphone", true, false, 0));
        store(storedDevice("usb-mic", "USB Microphone", true, false, 1));
        store(storedDevice("headset", "Headset", false, true, kNoPriority, 0));
    }

    QStringList failureLines() const
    {
        QStringList found;
        for (const QString& line : messages())
            if (line.contains(QStringLiteral("failed"))) found << line;
        return found;
    }

    AudioObjectID laptopMic_ = 0;
    AudioObjectID usbMic_ = 0;
    AudioObjectID headset_ = 0;
};

TEST_F(DeviceModelTest, AMicrophoneThatComesWithAProfileIsRankedLockedAndLetGo)
{
    desk();
    start();
    ASSERT_EQ(sim_->defaultDevice(true), laptopMic_);

    // The headset switches to a profile with a microphone: ranked last, offered, lockable.
    sim_->setStreams(headset_, mono, stereo);
    settle();
    ASSERT_TRUE(record("headset")->hasInput);
    EXPECT_EQ(record("headset")->inputPriority, 2);
    EXPECT_TRUE(record("headset")->isInputVisible);
    EXPECT_EQ(sim_->defaultDevice(true), laptopMic_);
    EXPECT_EQ(manager_->lockDevice(DeviceType::input, headset_), noErr);
    EXPECT_EQ(sim_->defaultDevice(true), headset_);
    EXPECT_EQ(manager_->lockedInputUid(), QStringLiteral("headset"));
    settle();

    // Back to output only: the next-ranked microphone takes over at once, no failing write.
    sim_->setStreams(headset_, none, stereo);
    ASSERT_TRUE(testsupport::waitUntil([&] { return sim_->defaultDevice(true) == laptopMic_; }, 30000));
    settle();
    EXPECT_EQ(failureLines(), QStringList{});
    EXPECT_FALSE(record("headset")->hasInput);
    EXPECT_EQ(record("headset")->inputPriority, 2); // kept for when the microphone returns
    EXPECT_EQ(manager_->lockedInputUid(), std::nullopt);
    EXPECT_EQ(manager_->lockedOutputUid(), std::nullopt);
    EXPECT_EQ(sim_->defaultDevice(false), headset_);

    // The user's own change afterwards is put back, not taken for the engine's.
    const int outsideChanges = count(QStringLiteral("Selected input changed"));
    sim_->setDefaultFromOutside(true, usbMic_);
    ASSERT_TRUE(testsupport::waitUntil([&] { return sim_->defaultDevice(true) == laptopMic_; }, 30000));
    EXPECT_EQ(count(QStringLiteral("Selected input changed")), outsideChanges + 1);
}

TEST_F(DeviceModelTest, ADirectionKeepsItsRankWhileAwayAndAFirstOneInheritsByName)
{
    const AudioObjectID laptopMic = addDevice("laptop-mic", "Laptop Microphone", mono, none);
    const AudioObjectID headset = addDevice("headset", "Headset", none, stereo);
    store(storedDevice("headset-old", "Headset", true, false, 0)); // the same model, seen before
    store(storedDevice("laptop-mic", "Laptop Microphone", true, false, 1));
    store(storedDevice("headset", "Headset", false, true, kNoPriority, 0));
    start();
    EXPECT_EQ(sim_->defaultDevice(true), laptopMic);

    sim_->setStreams(headset, mono, stereo);
    settle();
    EXPECT_EQ(record("headset")->inputPriority, 0); // inherited, ahead of the one it came from
    EXPECT_EQ(record("headset-old")->inputPriority, 1);
    EXPECT_EQ(record("laptop-mic")->inputPriority, 2);
    EXPECT_EQ(sim_->defaultDevice(true), headset);

    sim_->setStreams(headset, none, stereo);
    settle();
    EXPECT_EQ(sim_->defaultDevice(true), laptopMic);
    EXPECT_EQ(record("headset")->inputPriority, 0);
    sim_->setStreams(headset, mono, stereo);
    settle();
    EXPECT_EQ(record("headset")->inputPriority, 0);
    EXPECT_EQ(record("laptop-mic")->inputPriority, 2);
    EXPECT_EQ(sim_->defaultDevice(true), headset);
    EXPECT_EQ(failureLines(), QStringList{});
}

TEST_F(DeviceModelTest, ARefusedWriteLeavesNoOwnChangeMark)
{
    desk();
    start();
    sim_->setDefaultFromOutside(true, usbMic_);
    sim_->failDefaultWrites(-50);
    ASSERT_TRUE(testsupport::waitUntil([&] { return count(QStringLiteral("Selected input changed")) == 1; }, 30000));
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return !messagesStartingWith(QStringLiteral("⚠️ WARNING - failed to set selected input")).isEmpty(); },
        3000));
    EXPECT_FALSE(manager_->isInternalInputChange());
    sim_->failDefaultWrites(std::nullopt);
    ASSERT_TRUE(testsupport::waitUntil([&] { return sim_->defaultDevice(true) == laptopMic_; }, 30000));
}

// Tavimor was stopped while the best-ranked microphone left; in this run the simulated system
// hands its old ID to another device.
TEST_F(DeviceModelTest, AStartAfterDevicesLeftNeverWritesThroughAStaleId)
{
    const AudioObjectID other = addDevice("other-mic", "Other Microphone", mono, none);
    const AudioObjectID present = addDevice("present-mic", "Present Microphone", mono, none);
    AudioDevice gone = storedDevice("gone-mic", "Gone Microphone", true, false, 0);
    gone.isConnected = true;
    gone.id = std::int32_t(other);
    store(gone);
    store(storedDevice("present-mic", "Present Microphone", true, false, 1));
    store(storedDevice("other-mic", "Other Microphone", true, false, 2));
    QSettings().setValue(QStringLiteral("lockedInputUid"), QStringLiteral("gone-mic"));
    start();

    EXPECT_EQ(sim_->defaultDevice(true), present);
    EXPECT_FALSE(messages().contains(QStringLiteral("[MANAGER] - Tavimor will change input to ") + QString::number(other)));
    std::map<std::int32_t, QString> connectedIds;
    for (const AudioDevice& device : records()) {
        if (!device.isConnected || device.id == 0) continue;
        const auto [it, added] = connectedIds.emplace(device.id, device.uid);
        EXPECT_TRUE(added) << "ID " << device.id << " names " << it->second.toStdString() << " and "
                           << device.uid.toStdString();
    }

    // A click on the departed device's row fails for that row alone.
    EXPECT_NE(manager_->lockDevice(DeviceType::input, AudioObjectID(record("gone-mic")->id)), noErr);
    EXPECT_FALSE(manager_->unselectableDeviceUids().contains(QStringLiteral("other-mic")));
    EXPECT_FALSE(manager_->unselectableDeviceUids().contains(QStringLiteral("present-mic")));
    EXPECT_EQ(sim_->defaultDevice(true), present);
}

// A database from before, holding a headset card as one device with ranks and a lock, over a
// layer listing that card by the same name, in a profile without microphone.
TEST_F(DeviceModelTest, AStoredHeadsetCardKeepsItsRanksAndLockThroughProfiles)
{
    const AudioObjectID speaker = addDevice("speaker", "Speaker", none, stereo);
    const AudioObjectID mic = addDevice("laptop-mic", "Laptop Microphone", mono, none);
    const AudioObjectID headset = addDevice("bluez_card.00_11", "Headset", none, stereo);
    AudioDevice card = storedDevice("bluez_card.00_11", "Headset", true, true, 0, 1);
    store(card);
    store(storedDevice("speaker", "Speaker", false, true, kNoPriority, 0));
    store(storedDevice("laptop-mic", "Laptop Microphone", true, false, 1));
    QSettings().setValue(QStringLiteral("lockedOutputUid"), QStringLiteral("bluez_card.00_11"));
    start();
    EXPECT_EQ(sim_->defaultDevice(false), headset);
    EXPECT_EQ(sim_->defaultDevice(true), mic);
    EXPECT_EQ(manager_->lockedOutputUid(), QStringLiteral("bluez_card.00_11"));
    EXPECT_EQ(record("bluez_card.00_11")->inputPriority, 0);

    sim_->setStreams(headset, mono, stereo);
    settle();
    EXPECT_EQ(sim_->defaultDevice(true), headset);
    EXPECT_EQ(sim_->defaultDevice(false), headset);
    EXPECT_EQ(manager_->lockedOutputUid(), QStringLiteral("bluez_card.00_11"));
    EXPECT_EQ(record("speaker")->outputPriority, 0);
    EXPECT_NE(sim_->defaultDevice(false), speaker);
}

} // namespace
} // namespace enginetest
