// An audio system that cannot be reached is not one without devices: nothing departs while it
// is out of reach, and devices it lists within the grace after it is back never left. A start
// is given the same grace for the devices the last run left connected.
#include "tests/engine/EngineFixture.h"

#include <QSettings>

namespace enginetest {
namespace {

const QString disconnected = QStringLiteral("[⭕ DISCONNECTED] ");

class ServerAbsenceTest : public EngineTest {
protected:
    // The manager with its listeners, as the application runs it.
    void startWatchedManager()
    {
        startManager();
        watchHardware();
    }
};

TEST_F(ServerAbsenceTest, ARestartKeepsTheLockOfADeviceListedWithinTheGraceAndDropsOneThatStaysAway)
{
    addDevice("speaker", "Speaker", none, stereo);
    const AudioObjectID usb = addDevice("usb", "USB DAC", none, stereo);
    const AudioObjectID old = addDevice("old", "Old Headphones", none, stereo);
    store(storedDevice("speaker", "Speaker", false, true, kNoPriority, 0));
    store(storedDevice("usb", "USB DAC", false, true, kNoPriority, 1));
    store(storedDevice("old", "Old Headphones", false, true, kNoPriority, 2));
    startWatchedManager();
    settle();
    ASSERT_EQ(manager_->lockDevice(DeviceType::output, usb), noErr);
    settle();
    ASSERT_EQ(sim_->defaultDevice(false), usb);

    // The server goes; a cycle asked for meanwhile sees no list and marks nothing.
    sim_->setReachable(false);
    sim_->removeDevice(usb);
    sim_->removeDevice(old);
    manager_->scheduleUpdateState();
    settle();
    EXPECT_TRUE(messagesStartingWith(disconnected).isEmpty());
    EXPECT_TRUE(record("usb")->isConnected);

    // Back with the speaker only; the USB DAC is listed 0.5 s later (well within the grace), the headphones never.
    sim_->setReachable(true);
    testsupport::spinEventLoop(500);
    const AudioObjectID usbAgain = addDevice("usb", "USB DAC", none, stereo);
    EXPECT_TRUE(testsupport::waitUntil([&] { return sim_->defaultDevice(false) == usbAgain; }, 30000));
    EXPECT_EQ(manager_->lockedOutputUid(), QStringLiteral("usb"));
    EXPECT_TRUE(messagesStartingWith(disconnected + QStringLiteral("USB DAC")).isEmpty());

    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return !messagesStartingWith(disconnected + QStringLiteral("Old Headphones")).isEmpty(); }, 5000))
        << "a device that did not come back departs once the grace is over";
    settle();
    EXPECT_FALSE(record("old")->isConnected);
    EXPECT_EQ(record("old")->id, 0);
    EXPECT_EQ(sim_->defaultDevice(false), usbAgain);
}

TEST_F(ServerAbsenceTest, AStartBeforeTheServerKeepsTheStoredLock)
{
    store(storedDevice("speaker", "Speaker", false, true, kNoPriority, 0));
    store(storedDevice("usb", "USB DAC", false, true, kNoPriority, 1));
    realm_->write([&] { // connected in the last run
        for (const char* uid : {"speaker", "usb"}) {
            AudioDevice device = *record(QString::fromLatin1(uid));
            device.isConnected = true;
            device.id = 7;
            realm_->update(device);
        }
    });
    QSettings().setValue(QStringLiteral("lockedOutputUid"), QStringLiteral("usb"));
    sim_->setReachable(false);
    startWatchedManager();
    settle();
    manager_->scheduleUpdateState(); // anything that asks for a cycle before the server is there
    settle();

    testsupport::spinEventLoop(3000);
    addDevice("speaker", "Speaker", none, stereo);
    const AudioObjectID usb = addDevice("usb", "USB DAC", none, stereo);
    sim_->setReachable(true);
    EXPECT_TRUE(testsupport::waitUntil([&] { return sim_->defaultDevice(false) == usb; }, 30000));
    EXPECT_EQ(manager_->lockedOutputUid(), QStringLiteral("usb"));
    EXPECT_TRUE(messagesStartingWith(disconnected).isEmpty());
    EXPECT_EQ(QSettings().value(QStringLiteral("lockedOutputUid")).toString(), QStringLiteral("usb"));
}

struct StartCase {
    const char* name;
    int returnsAfterMs; // the locked USB DAC is listed that long after the start; -1: not at all
    bool keepsLock;
};

class StartWithDeviceMissingTest : public ServerAbsenceTest, public ::testing::WithParamInterface<StartCase> {};

// The last run left the speaker and the locked USB DAC connected; the DAC was unplugged while
// Tavimor was stopped, or comes a moment after the start (a server started with the session).
TEST_P(StartWithDeviceMissingTest, ADeviceMissingAtTheStartDepartsWithItsLockOnceTheGraceIsOver)
{
    const StartCase& c = GetParam();
    const AudioObjectID speaker = addDevice("speaker", "Speaker", none, stereo);
    store(storedDevice("speaker", "Speaker", false, true, kNoPriority, 1));
    store(storedDevice("usb", "USB DAC", false, true, kNoPriority, 0));
    realm_->write([&] {
        for (const auto& [uid, id] : {std::pair{"speaker", 7}, {"usb", 8}}) {
            AudioDevice device = *record(QString::fromLatin1(uid));
            device.isConnected = true;
            device.id = id;
            realm_->update(device);
        }
    });
    QSettings().setValue(QStringLiteral("lockedOutputUid"), QStringLiteral("usb"));
    startWatchedManager();
    settle();
    EXPECT_EQ(sim_->defaultDevice(false), speaker);
    if (c.returnsAfterMs >= 0) {
        testsupport::spinEventLoop(c.returnsAfterMs);
        addDevice("usb", "USB DAC", none, stereo);
    }
    if (c.keepsLock) {
        testsupport::spinEventLoop(DepartureGrace::graceMs + 500); // it is kept past the grace
        settle();
        EXPECT_EQ(manager_->lockedOutputUid(), QStringLiteral("usb"));
        EXPECT_TRUE(messagesStartingWith(disconnected).isEmpty());
        EXPECT_EQ(sim_->defaultDevice(false), sim_->deviceId("usb"));
        return;
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return !messagesStartingWith(disconnected).isEmpty(); }, 30000));
    settle();
    EXPECT_EQ(messagesStartingWith(disconnected), QStringList{disconnected + QStringLiteral("USB DAC (uid: usb);")});
    EXPECT_FALSE(manager_->lockedOutputUid());
    EXPECT_FALSE(QSettings().contains(QStringLiteral("lockedOutputUid")));
    EXPECT_EQ(record("usb")->id, 0);
    EXPECT_EQ(sim_->defaultDevice(false), speaker);

    // When it comes back it is a connected device like any other, without the lock.
    addDevice("usb", "USB DAC", none, stereo);
    settle();
    EXPECT_TRUE(messages().contains(QStringLiteral("[🟢 CONNECTED] USB DAC uid: usb;")));
    EXPECT_FALSE(manager_->lockedOutputUid());
    EXPECT_EQ(sim_->defaultDevice(false), sim_->deviceId("usb")) << "chosen by its rank";
    EXPECT_EQ(manager_->outputSelectionReason(), DeviceSelectionReason::devicePriority);
}

INSTANTIATE_TEST_SUITE_P(Cases, StartWithDeviceMissingTest,
                         ::testing::Values(StartCase{"GoneForGood", -1, false},
                                           StartCase{"ListedWithinTheGrace", 500, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace enginetest
