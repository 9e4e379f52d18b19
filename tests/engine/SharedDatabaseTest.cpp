// The engine while another program holds the database's write lock (the sqlite3 shell here;
// a user's shell or a backup tool in life): nothing waits on the main thread, nothing is lost,
// and what could not be written is written once the lock is gone.

#include "tests/engine/EngineFixture.h"

#include <QProcess>

#include <functional>

namespace {

using namespace enginetest;

// The store's one queue waits for the database, for the cycle's writes and the user's alike.
const QString kWaitLine = QStringLiteral("⏳ Database held by another program (database is locked); retrying ");
const QString kFreeLine = QStringLiteral("💾 Database free again; ");
const QString kUsersWaitLine =
    QStringLiteral("⏳ Database held by another program (database is locked); retrying the user's changes until it is free");
// Longer than an operation used to wait for the lock before it gave up.
constexpr int kLongHoldMs = 5500;

class SharedDatabase : public EngineTest {
protected:
    // Starts the sqlite3 shell holding the write lock until releaseWriteLock(), and returns once
    // it holds it. Made before the manager exists, so that its first cycle meets the lock.
    void holdWriteLock()
    {
        const QString path = realm_->configuration().fileURL;
        shell_.setProgram(QStringLiteral("sqlite3"));
        shell_.setArguments({path});
        testsupport::endWithThisProgram(shell_);
        shell_.start();
        ASSERT_TRUE(shell_.waitForStarted(10'000));
        shell_.write(".timeout 5000\n"
                     "BEGIN IMMEDIATE;\n"
                     "INSERT INTO \"Combo\" (\"uuid\", \"label\") VALUES ('from-shell', 'shell');\n");
        ASSERT_TRUE(testsupport::waitUntil([&] { return testsupport::isWriteLocked(path); }, 10'000)) << "the shell took no lock";
    }

    void releaseWriteLock()
    {
        shell_.write("COMMIT;\n");
        shell_.closeWriteChannel();
        shell_.waitForFinished(10'000);
        ASSERT_EQ(shell_.state(), QProcess::NotRunning);
        EXPECT_EQ(shell_.exitCode(), 0) << shell_.readAllStandardError().toStdString();
        EXPECT_TRUE(realm_->object<Combo>(QStringLiteral("from-shell")));
    }

    // Lets armed cycles and retries run for that long.
    static void runEventLoop(int ms) { testsupport::spinEventLoop(ms); }

    QProcess shell_;
};

TEST_F(SharedDatabase, ACycleThatFindsTheDatabaseHeldChangesNothingAndRunsWholeOnceItIsFree)
{
    addDevice("usb-mic", "Mic", stereo, none);
    addDevice("usb-speakers", "Speakers", none, stereo);
    holdWriteLock();
    startManager();
    runEventLoop(300); // the first cycle, and a retry
    manager_->scheduleUpdateState(); // a device change meanwhile

    runEventLoop(kLongHoldMs);
    EXPECT_FALSE(record(QStringLiteral("usb-mic")));
    EXPECT_EQ(messagesStartingWith(kWaitLine).size(), 1) << messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(count(QStringLiteral("INFO - Updating state")), 0) << "a held cycle logs nothing of its work";

    releaseWriteLock();
    // The next retry comes at most the longest retry interval later.
    ASSERT_TRUE(testsupport::waitUntil([&] { return record(QStringLiteral("usb-mic")).has_value(); }, 10'000));
    settle();
    EXPECT_TRUE(messagesStartingWith(QStringLiteral("⚠️ ERROR")).isEmpty()) << messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(messagesStartingWith(kFreeLine).size(), 1);
    ASSERT_TRUE(record(QStringLiteral("usb-mic")));
    ASSERT_TRUE(record(QStringLiteral("usb-speakers")));
    EXPECT_TRUE(record(QStringLiteral("usb-mic"))->isConnected);
    EXPECT_EQ(record(QStringLiteral("usb-speakers"))->outputPriority, 0);
    EXPECT_EQ(count(QStringLiteral("[🟢 CONNECTED] Mic uid: usb-mic;")), 1);
}

TEST_F(SharedDatabase, ADepartureWhileTheDatabaseIsHeldIsWrittenOnceItIsFree)
{
    const AudioObjectID speakers = addDevice("usb-speakers", "Speakers", none, stereo);
    addDevice("desk", "Desk", none, stereo);
    startManager();
    settle();
    ASSERT_TRUE(record(QStringLiteral("usb-speakers"))->isConnected);

    holdWriteLock();
    sim_->removeDevice(speakers);
    manager_->scheduleUpdateState();
    runEventLoop(kLongHoldMs);
    EXPECT_TRUE(record(QStringLiteral("usb-speakers"))->isConnected) << "nothing written while held";
    EXPECT_EQ(count(QStringLiteral("[⭕ DISCONNECTED] Speakers (uid: usb-speakers);")), 0);

    releaseWriteLock();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !record(QStringLiteral("usb-speakers"))->isConnected; }, 10'000));
    settle();
    EXPECT_EQ(record(QStringLiteral("usb-speakers"))->id, 0);
    EXPECT_EQ(count(QStringLiteral("[⭕ DISCONNECTED] Speakers (uid: usb-speakers);")), 1);
    EXPECT_TRUE(messagesStartingWith(QStringLiteral("⚠️ ERROR")).isEmpty()) << messages().join(QLatin1Char('\n')).toStdString();
}

TEST_F(SharedDatabase, AUsersHideWhileTheDatabaseIsHeldIsKeptAndWrittenOnceItIsFree)
{
    store(storedDevice(QStringLiteral("usb-speakers"), QStringLiteral("Speakers"), false, true, kNoPriority, 0));
    startManager();
    holdWriteLock();

    manager_->hideDevice(DeviceType::output, QStringLiteral("usb-speakers"));
    runEventLoop(kLongHoldMs);
    EXPECT_TRUE(record(QStringLiteral("usb-speakers"))->isOutputVisible);
    EXPECT_EQ(count(kUsersWaitLine), 1);

    releaseWriteLock();
    EXPECT_TRUE(testsupport::waitUntil([&] { return !record(QStringLiteral("usb-speakers"))->isOutputVisible; }, 10'000));
    EXPECT_EQ(count(QStringLiteral("👁️ Hidden output device: Speakers (uid: usb-speakers)")), 1);
    EXPECT_TRUE(messagesStartingWith(QStringLiteral("⚠️ ERROR")).isEmpty()) << messages().join(QLatin1Char('\n')).toStdString();
}

// The cycle's write and the user's, both held: once the database is free they land in the
// order they were made (the user's here as soon as the next one is made), and one selection
// follows.
TEST_F(SharedDatabase, WritesHeldTogetherLandInTheOrderMadeAndOneSelectionFollows)
{
    addDevice("desk", "Desk", none, stereo);
    addDevice("tv", "TV", none, stereo);
    store(storedDevice(QStringLiteral("desk"), QStringLiteral("Desk"), false, true, kNoPriority, 0));
    store(storedDevice(QStringLiteral("tv"), QStringLiteral("TV"), false, true, kNoPriority, 1));
    startManager();
    settle();

    holdWriteLock();
    addDevice("usb", "USB", none, stereo);
    manager_->scheduleUpdateState();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !messagesStartingWith(kWaitLine).isEmpty(); }, 10'000));
    manager_->hideDevice(DeviceType::output, QStringLiteral("desk"));
    releaseWriteLock();
    const qsizetype selectionsBefore = messagesStartingWith(QStringLiteral("[MANAGER] - Updating selected devices")).size();
    manager_->hideDevice(DeviceType::output, QStringLiteral("tv"));

    ASSERT_TRUE(testsupport::waitUntil([&] { return record(QStringLiteral("usb")).has_value(); }, 10'000));
    settle();
    expectInOrder({QStringLiteral("New device stored. uid: usb"), QStringLiteral("👁️ Hidden output device: Desk (uid: desk)"),
                   QStringLiteral("👁️ Hidden output device: TV (uid: tv)")});
    EXPECT_EQ(messagesStartingWith(QStringLiteral("[MANAGER] - Updating selected devices")).size(), selectionsBefore + 1);
    EXPECT_TRUE(messagesStartingWith(QStringLiteral("⚠️ ERROR")).isEmpty()) << messages().join(QLatin1Char('\n')).toStdString();
}

// While the database is held, the defaults are still enforced within the usual delay: the
// selection only reads, and a reader is not blocked by another program's write lock.
class EnforcedWhileHeld;
struct HeldEnforcement {
    const char* name;
    bool lockSpeakers; // before the hold; else the desk, ranked first, is the default
    std::function<void(EnforcedWhileHeld&, AudioObjectID desk, AudioObjectID speakers)> duringHold;
    bool speakersExpected; // else the desk
    friend void PrintTo(const HeldEnforcement& c, std::ostream* os) { *os << c.name; }
};

class EnforcedWhileHeld : public SharedDatabase, public testing::WithParamInterface<HeldEnforcement> {
public:
    static void takeDefault(EnforcedWhileHeld& test, AudioObjectID desk, AudioObjectID speakers)
    {
        const bool toDesk = test.sim_->defaultDevice(false) != desk;
        test.sim_->setDefaultFromOutside(false, toDesk ? desk : speakers);
    }
    static void unlock(EnforcedWhileHeld& test, AudioObjectID, AudioObjectID) { test.manager_->unlockDevice(DeviceType::output); }
};

TEST_P(EnforcedWhileHeld, TheDefaultFollowsTheLockAndThePriorities)
{
    const HeldEnforcement& c = GetParam();
    const AudioObjectID desk = addDevice("desk", "Desk", none, stereo);
    const AudioObjectID speakers = addDevice("usb-speakers", "Speakers", none, stereo);
    store(storedDevice(QStringLiteral("desk"), QStringLiteral("Desk"), false, true, kNoPriority, 0));
    store(storedDevice(QStringLiteral("usb-speakers"), QStringLiteral("Speakers"), false, true, kNoPriority, 1));
    startManager();
    watchHardware();
    settle();
    ASSERT_EQ(sim_->defaultDevice(false), desk);
    if (c.lockSpeakers) {
        ASSERT_EQ(manager_->lockDevice(DeviceType::output, speakers), noErr);
        settle();
        ASSERT_EQ(sim_->defaultDevice(false), speakers);
    }

    holdWriteLock();
    c.duringHold(*this, desk, speakers);
    const AudioObjectID expected = c.speakersExpected ? speakers : desk;
    EXPECT_TRUE(testsupport::waitUntil([&] { return sim_->defaultDevice(false) == expected; }, 10'000));
    EXPECT_TRUE(testsupport::isWriteLocked(realm_->configuration().fileURL)) << "decided while the hold lasted";
    settle();
    EXPECT_EQ(sim_->defaultDevice(false), expected);
    EXPECT_EQ(manager_->UiSelectedOutputId(), expected);
    EXPECT_TRUE(messagesStartingWith(QStringLiteral("⚠️ ERROR")).isEmpty()) << messages().join(QLatin1Char('\n')).toStdString();
    releaseWriteLock();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EnforcedWhileHeld,
    testing::Values(HeldEnforcement{"OutsideChangeIsPutBackToTheLock", true, &EnforcedWhileHeld::takeDefault, true},
                    HeldEnforcement{"OutsideChangeIsPutBackToTheBestRanked", false, &EnforcedWhileHeld::takeDefault, false},
                    HeldEnforcement{"UnlockIsApplied", true, &EnforcedWhileHeld::unlock, false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
