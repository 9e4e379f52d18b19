// Locking, hiding and forgetting devices.
#include "store/UserDefaults.h"
#include "store/WriteQueue.h"
#include "tests/engine/EngineFixture.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>

#include <algorithm>
#include <optional>

#include <sqlite3.h>

namespace enginetest {
namespace {

class UserOperationsTest : public EngineTest {
protected:
    UserOperationsTest() { startManager(); }
    // Stores the listed devices and lets the records follow the hardware.
    void reconcile() { manager_->updateAvailableDevices(false); }
};

TEST_F(UserOperationsTest, LockingAConnectedDeviceWritesItAndPersistsTheLock)
{
    addDevice("speaker", "Speaker", none, stereo);
    const AudioObjectID headset = addDevice("headset-alias", "Headset", mono, stereo);
    store(storedDevice("speaker", "Speaker", false, true, kNoPriority, 0));
    store(storedDevice("headset", "Headset", true, true, 0, 1));
    storeAlias("headset-alias", "headset");
    reconcile();

    EXPECT_EQ(manager_->lockDevice(DeviceType::output, headset), noErr);
    EXPECT_EQ(sim_->defaultDevice(false), headset);
    EXPECT_EQ(manager_->lockedOutputUid(), QStringLiteral("headset")); // its own UID, not the alias
    EXPECT_EQ(QSettings().value(QStringLiteral("lockedOutputUid")).toString(), QStringLiteral("headset"));
    EXPECT_EQ(manager_->outputSelectionReason(), DeviceSelectionReason::locked);
    expectInOrder({
        QStringLiteral("🔒 MANUAL LOCK"),
        QStringLiteral("Locked output device: Headset (uid: headset [alias: headset-alias])"),
        QStringLiteral("[MANAGER] - Tavimor will change output to ") + QString::number(headset),
    });
    EXPECT_EQ(count(QStringLiteral("INFO - Scheduling update state")), 1); // the initialiser's only

    testsupport::spinEventLoop(5);
    EXPECT_EQ(manager_->UiSelectedOutputId(), headset);
}

TEST_F(UserOperationsTest, FailedLockIsRevertedAndTheDeviceBecomesUnselectable)
{
    for (const bool hadLock : {false, true}) {
        SCOPED_TRACE(hadLock ? "a previous lock" : "no previous lock");
        const QString uid = hadLock ? QStringLiteral("mic-b") : QStringLiteral("mic-a");
        const AudioObjectID mic = addDevice(uid.toStdString(), "Mic", mono, none);
        reconcile();
        if (hadLock) manager_->setLockedInputUid(QStringLiteral("mic-a"));
        QSignalSpy spy(manager_.get(), &AudioDeviceManager::unselectableDeviceUidsChanged);

        sim_->failNextDefaultWrite(-50);
        EXPECT_EQ(manager_->lockDevice(DeviceType::input, mic), -50);
        EXPECT_EQ(messagesStartingWith(QStringLiteral("⚠️ Failed to switch input device, reverting lock")).size(),
                  hadLock ? 2 : 1);
        EXPECT_EQ(manager_->lockedInputUid(), hadLock ? std::optional<QString>(QStringLiteral("mic-a")) : std::nullopt);
        EXPECT_EQ(QSettings().contains(QStringLiteral("lockedInputUid")), hadLock);
        EXPECT_TRUE(manager_->unselectableDeviceUids().contains(uid));
        EXPECT_EQ(spy.count(), 1);
    }
}

TEST_F(UserOperationsTest, ALockWhoseWriteFailsLaterIsTakenBackThenUnlessTheUserChangedItMeanwhile)
{
    // Ranked first, it is the default while the locked mic's write waits.
    addDevice("other-mic", "Other Mic", mono, none);
    reconcile();
    for (const bool unlockedMeanwhile : {false, true}) {
        SCOPED_TRACE(unlockedMeanwhile ? "unlocked before the outcome" : "left alone");
        const QString uid = unlockedMeanwhile ? QStringLiteral("mic-b") : QStringLiteral("mic-a");
        const AudioObjectID mic = addDevice(uid.toStdString(), "Mic", mono, none);
        reconcile();
        // The cycle the addition asked for runs first, so that none runs amid the lock.
        settle();
        manager_->setLockedInputUid(QStringLiteral("earlier"));
        sim_->answerDefaultWritesLater(true);
        const QString takeBack = QStringLiteral("⚠️ Failed to switch input device, reverting lock");
        const qsizetype takenBackBefore = messagesStartingWith(takeBack).size();

        EXPECT_EQ(manager_->lockDevice(DeviceType::input, mic), noErr);
        EXPECT_EQ(manager_->lockedInputUid(), uid); // held while the server has not answered
        if (unlockedMeanwhile) manager_->unlockDevice(DeviceType::input);
        sim_->settleDefaultWrites(-50);
        testsupport::spinEventLoop(5);

        const bool takenBack = !unlockedMeanwhile;
        EXPECT_EQ(messagesStartingWith(takeBack).size() - takenBackBefore, takenBack ? 1 : 0);
        EXPECT_EQ(manager_->lockedInputUid(),
                  takenBack ? std::optional<QString>(QStringLiteral("earlier")) : std::nullopt);
        EXPECT_EQ(manager_->unselectableDeviceUids().contains(uid), takenBack);
        sim_->answerDefaultWritesLater(false);
    }
}

// A lock's write that waits for the server while the selection writes the locked device
// again (a cycle or a reorder within the server's answer): the lock follows the outcome of
// the write that replaced its own, and only of that one.
struct ReplacedLockWriteCase {
    const char* name;
    std::optional<OSStatus> earliestAnswer; // the replaced write's answer, given first
    OSStatus lastAnswer;                    // the answer to the rewrite
    bool takenBack;
};

class ReplacedLockWriteTest : public UserOperationsTest,
                              public ::testing::WithParamInterface<ReplacedLockWriteCase> {};

TEST_P(ReplacedLockWriteTest, TheLockFollowsTheWriteThatReplacedItsOwn)
{
    const ReplacedLockWriteCase& c = GetParam();
    addDevice("other-mic", "Other Mic", mono, none); // ranked first: the default meanwhile
    const AudioObjectID mic = addDevice("mic", "Mic", mono, none);
    reconcile();
    settle();
    sim_->answerDefaultWritesLater(true);

    ASSERT_EQ(manager_->lockDevice(DeviceType::input, mic), noErr);
    manager_->updateSelectedDevices(); // the locked mic is not the default yet: written again
    ASSERT_EQ(count(QStringLiteral("[MANAGER] - Tavimor will change input to ") + QString::number(mic)), 2);
    if (c.earliestAnswer) sim_->settleEarliestDefaultWrite(true, *c.earliestAnswer);
    sim_->settleDefaultWrites(c.lastAnswer);
    testsupport::spinEventLoop(5);

    EXPECT_EQ(messagesStartingWith(QStringLiteral("⚠️ Failed to switch input device, reverting lock")).size(),
              c.takenBack ? 1 : 0);
    EXPECT_EQ(manager_->lockedInputUid(), c.takenBack ? std::nullopt : std::optional<QString>(QStringLiteral("mic")));
    EXPECT_EQ(manager_->unselectableDeviceUids().contains(QStringLiteral("mic")), c.takenBack);
    EXPECT_EQ(sim_->defaultDevice(true) == mic, !c.takenBack);
    // Judged once, by the rewrite's own answer.
    EXPECT_EQ(messagesStartingWith(QStringLiteral("ERROR - failed to update selected input")).size(),
              c.takenBack ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplacedLockWriteTest,
    ::testing::Values(ReplacedLockWriteCase{"BothRefused", std::nullopt, -50, true},
                      ReplacedLockWriteCase{"TheReplacedOneRefusedTheRewriteApplied", -50, noErr, false},
                      ReplacedLockWriteCase{"TheReplacedOneAppliedTheRewriteRefused", noErr, -50, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UserOperationsTest, ALockIsPublishedWhenItsWriteSettlesNotBefore)
{
    addDevice("other-mic", "Other Mic", mono, none);
    const AudioObjectID mic = addDevice("mic", "Mic", mono, none);
    reconcile();
    settle();
    const AudioObjectID before = manager_->UiSelectedInputId();
    ASSERT_NE(before, mic);
    sim_->answerDefaultWritesLater(true);
    QSignalSpy published(manager_.get(), &AudioDeviceManager::UiSelectedInputIdChanged);

    ASSERT_EQ(manager_->lockDevice(DeviceType::input, mic), noErr);
    testsupport::spinEventLoop(5);
    // The old default, with the lock already set, would be drawn as the locked device.
    EXPECT_EQ(published.count(), 0);

    sim_->settleDefaultWrites(noErr);
    EXPECT_TRUE(testsupport::waitUntil([&] { return manager_->UiSelectedInputId() == mic; }, 10000));
}

// A write still waiting for the server is given up when a write of another device follows:
// nothing failed, so the selection neither warns nor tries again, and a lock goes with its
// write only while it is still the direction's lock (and the device stays selectable).
TEST_F(UserOperationsTest, AWriteReplacedByOneOfAnotherDeviceIsNoFailure)
{
    const AudioObjectID other = addDevice("other-mic", "Other Mic", mono, none); // ranked first
    const AudioObjectID mic = addDevice("mic", "Mic", mono, none);
    reconcile();
    settle();
    const QString retried = QStringLiteral("⚠️ WARNING - failed to set selected input device");
    const QString takeBack = QStringLiteral("⚠️ Failed to switch input device, reverting lock");
    sim_->answerDefaultWritesLater(true);

    {
        SCOPED_TRACE("the selection's write replaced by a lock");
        const QString writesOther = QStringLiteral("[MANAGER] - Tavimor will change input to ") + QString::number(other);
        const int writesBefore = count(writesOther);
        const int scheduledBefore = count(QStringLiteral("INFO - Scheduling update state"));
        sim_->setDefaultFromOutside(true, kAudioObjectUnknown); // unheard: no listener
        manager_->updateSelectedDevices(); // writes the best-ranked mic
        ASSERT_EQ(count(writesOther), writesBefore + 1);
        ASSERT_EQ(manager_->lockDevice(DeviceType::input, mic), noErr);
        EXPECT_TRUE(messagesStartingWith(retried).isEmpty());
        EXPECT_EQ(count(QStringLiteral("INFO - Scheduling update state")), scheduledBefore);
        sim_->settleDefaultWrites(noErr);
        ASSERT_TRUE(testsupport::waitUntil([&] { return manager_->UiSelectedInputId() == mic; }, 10000));
        EXPECT_EQ(manager_->lockedInputUid(), QStringLiteral("mic"));
    }
    struct Case {
        const char* name;
        bool lockedAnotherMeanwhile; // else the write is of another device, under the same lock
    };
    for (const Case c : {Case{"the lock's write replaced by a lock of another device", true},
                         Case{"the lock's write replaced by a write of another device", false}}) {
        SCOPED_TRACE(c.name);
        const qsizetype takenBackBefore = messagesStartingWith(takeBack).size();
        manager_->setLockedInputUid(QStringLiteral("earlier"));
        sim_->setDefaultFromOutside(true, kAudioObjectUnknown);
        ASSERT_EQ(manager_->lockDevice(DeviceType::input, mic), noErr);
        if (c.lockedAnotherMeanwhile)
            ASSERT_EQ(manager_->lockDevice(DeviceType::input, other), noErr);
        else
            ASSERT_EQ(manager_->setDefaultInput(other, DeviceSelectionReason::devicePriority), noErr);
        testsupport::spinEventLoop(5);

        EXPECT_EQ(messagesStartingWith(takeBack).size() - takenBackBefore, c.lockedAnotherMeanwhile ? 0 : 1);
        EXPECT_EQ(manager_->lockedInputUid(), c.lockedAnotherMeanwhile ? QStringLiteral("other-mic") : QStringLiteral("earlier"));
        EXPECT_FALSE(manager_->unselectableDeviceUids().contains(QStringLiteral("mic")));
        EXPECT_TRUE(messagesStartingWith(retried).isEmpty());
        sim_->settleDefaultWrites(noErr);
        EXPECT_EQ(sim_->defaultDevice(true), other);
        settle();
    }
}

// The menu draws the default's row with the direction's reason: while a lock's write waits,
// that row is still the old default, which is not locked.
class ALocksReasonTest : public UserOperationsTest, public ::testing::WithParamInterface<OSStatus> {};

TEST_P(ALocksReasonTest, IsShownOnlyOnceItsWriteSucceeds)
{
    const AudioObjectID other = addDevice("other-mic", "Other Mic", mono, none); // ranked first: the default meanwhile
    const AudioObjectID mic = addDevice("mic", "Mic", mono, none);
    reconcile();
    settle();
    ASSERT_EQ(manager_->inputSelectionReason(), DeviceSelectionReason::devicePriority);
    sim_->answerDefaultWritesLater(true);
    std::vector<DeviceSelectionReason> shown; // what the menu would draw at each change
    QObject::connect(manager_.get(), &AudioDeviceManager::inputSelectionReasonChanged,
                     [&] { shown.push_back(manager_->inputSelectionReason()); });

    ASSERT_EQ(manager_->lockDevice(DeviceType::input, mic), noErr);
    manager_->updateSelectedDevices(); // a cycle within the wait writes the lock again
    testsupport::spinEventLoop(5);
    EXPECT_EQ(manager_->inputSelectionReason(), DeviceSelectionReason::devicePriority);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), DeviceSelectionReason::locked), 0);

    const bool applied = GetParam() == noErr;
    sim_->settleDefaultWrites(GetParam());
    // Applied, it is published as the default; refused, the lock is taken back.
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return applied ? manager_->UiSelectedInputId() == mic : !manager_->lockedInputUid(); }, 10000));
    EXPECT_EQ(manager_->UiSelectedInputId(), applied ? mic : other);
    EXPECT_EQ(manager_->inputSelectionReason(),
              applied ? DeviceSelectionReason::locked : DeviceSelectionReason::devicePriority);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), DeviceSelectionReason::locked), applied ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Answers, ALocksReasonTest, ::testing::Values(noErr, OSStatus(-50)),
                         [](const auto& info) { return std::string(info.param == noErr ? "Applied" : "Refused"); });

// The outcome of a write arrives from the event loop: a database that cannot be read then
// only costs the log line its record, and the write is still finished.
TEST_F(UserOperationsTest, AWriteSettledWhileTheDatabaseCannotBeReadIsStillFinished)
{
    addDevice("other-mic", "Other Mic", mono, none); // ranked first: the default meanwhile
    for (const OSStatus answer : {OSStatus(-50), noErr}) {
        SCOPED_TRACE(answer == noErr ? "applied" : "refused");
        const QString uid = answer == noErr ? QStringLiteral("mic-a") : QStringLiteral("mic-b");
        const AudioObjectID mic = addDevice(uid.toStdString(), "Mic", mono, none);
        reconcile();
        settle();
        sim_->answerDefaultWritesLater(true);
        ASSERT_EQ(manager_->lockDevice(DeviceType::input, mic), noErr);
        const auto run = [&](const char* sql) {
            ASSERT_EQ(sqlite3_exec(realm_->connection(), sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
        };
        run("ALTER TABLE AudioDevice RENAME TO AudioDeviceAway;");
        EXPECT_THROW(record(uid), RealmError); // what the outcome's handler meets

        sim_->settleDefaultWrites(answer);
        testsupport::spinEventLoop(5);
        run("ALTER TABLE AudioDeviceAway RENAME TO AudioDevice;");
        sim_->answerDefaultWritesLater(false);

        const bool applied = answer == noErr;
        EXPECT_EQ(manager_->lockedInputUid(), applied ? std::optional<QString>(uid) : std::nullopt);
        EXPECT_EQ(manager_->unselectableDeviceUids().contains(uid), !applied);
        const QStringList lines =
            messagesStartingWith(applied ? QStringLiteral("Tavimor updated audio input. input device uid: ")
                                         : QStringLiteral("ERROR - failed to update selected input. attempted device id: "));
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_TRUE(lines.last().endsWith(applied ? QStringLiteral("uid: null?")
                                                  : QStringLiteral("; input device uid null?. OS status: -50")))
            << lines.last().toStdString();
    }
}

// A write the layer gave up without a refusal: the server left it unanswered, or took it and
// had not applied it in time (a stalled session manager).
class UnsettledLockTest : public UserOperationsTest, public ::testing::WithParamInterface<OSStatus> {};

TEST_P(UnsettledLockTest, KeepsItsDeviceSelectableAndItsLateWriteIsOurOwn)
{
    watchHardware();
    const AudioObjectID other = addDevice("other-mic", "Other Mic", mono, none); // ranked first
    const AudioObjectID mic = addDevice("mic", "Mic", mono, none);
    reconcile();
    settle();
    ASSERT_EQ(sim_->defaultDevice(true), other);
    sim_->answerDefaultWritesLater(true);

    ASSERT_EQ(manager_->lockDevice(DeviceType::input, mic), noErr);
    sim_->settleDefaultWrites(GetParam()); // its bound passed
    const QString takeBack = QStringLiteral("⚠️ Failed to switch input device, reverting lock");
    ASSERT_TRUE(testsupport::waitUntil([&] { return !messagesStartingWith(takeBack).isEmpty(); }, 10000));
    EXPECT_EQ(manager_->lockedInputUid(), std::nullopt);
    EXPECT_FALSE(manager_->unselectableDeviceUids().contains(QStringLiteral("mic")));

    // The server reads the request at last and applies it: that change is ours, and the
    // selection puts the device it wants back.
    sim_->answerDefaultWritesLater(false);
    sim_->setDefaultFromOutside(true, mic);
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return sim_->defaultDevice(true) == other && !manager_->hasPendingUpdate(); }, 10000));
    settle();
    EXPECT_GE(count(QStringLiteral("info: ignoring input change - triggered by Tavimor")), 1);
    EXPECT_EQ(count(QStringLiteral("Selected input changed")), 0);
    EXPECT_EQ(sim_->defaultDevice(true), other);
}

INSTANTIATE_TEST_SUITE_P(Outcomes, UnsettledLockTest,
                         ::testing::Values(kAudioHardwareNotRunningError, kAudioHardwareWriteNotAppliedError),
                         [](const auto& info) {
                             return std::string(info.param == kAudioHardwareNotRunningError ? "Unanswered"
                                                                                            : "TakenButNotApplied");
                         });

TEST_F(UserOperationsTest, UnknownIdIsNotLockedAndAnUpdateIsRequested)
{
    EXPECT_EQ(manager_->lockDevice(DeviceType::input, 4242), 1);
    expectInOrder({
        QStringLiteral("🔒 MANUAL LOCK"),
        QStringLiteral("⚠️ WARNING - couldn't find device by id 4242. Refreshing device state and retrying..."),
        QStringLiteral("INFO - Scheduling update state"),
        QStringLiteral("⚠️ ERROR - still couldn't find device by id 4242 after refresh"),
        QStringLiteral("Lock NOT updated"),
    });
    EXPECT_FALSE(manager_->lockedInputUid());
    EXPECT_TRUE(manager_->hasPendingUpdate());
}

TEST_F(UserOperationsTest, DeviceStoredAsDisconnectedIsNotLocked)
{
    const AudioObjectID mic = addDevice("mic", "Mic", mono, none);
    store(storedDevice("mic", "Mic", true, false, 0)); // not reconciled yet: id 0
    EXPECT_EQ(manager_->lockDevice(DeviceType::input, mic), noErr);
    EXPECT_EQ(messagesStartingWith(QStringLiteral("⚠️ WARNING - selected device id is kAudioObjectUnknown")).size(), 1);
    EXPECT_FALSE(manager_->lockedInputUid());
    EXPECT_EQ(sim_->defaultWriteCount(), 0);
}

TEST_F(UserOperationsTest, HidingChangesOnlyTheGivenDirection)
{
    const AudioObjectID headset = addDevice("headset", "Headset", mono, stereo);
    store(storedDevice("headset", "Headset", true, true, 0, 0));
    storeAlias("headset-alias", "headset"); // hiding finds records by alias too
    reconcile();
    manager_->updateSelectedDevices();
    const int writes = sim_->defaultWriteCount();

    manager_->hideDevice(DeviceType::output, QStringLiteral("headset-alias"));
    const AudioDevice device = *record("headset");
    EXPECT_FALSE(device.isOutputVisible);
    EXPECT_TRUE(device.isInputVisible);
    EXPECT_EQ(device.outputPriority, 0);
    EXPECT_EQ(messages().last(), QStringLiteral("👁️ Hidden output device: Headset (uid: headset-alias)"));
    EXPECT_EQ(sim_->defaultDevice(false), headset);
    EXPECT_EQ(sim_->defaultWriteCount(), writes);

    manager_->hideDevice(DeviceType::input, QStringLiteral("nobody"));
    EXPECT_EQ(messages().last(), QStringLiteral("⚠️ WARNING - couldn't find device by uid nobody to hide"));
}

TEST_F(UserOperationsTest, FailedHideIsLoggedAndChangesNothing)
{
    store(storedDevice("mic", "Mic", true, false, 0));
    failWrites();
    manager_->hideDevice(DeviceType::input, QStringLiteral("mic"));
    EXPECT_TRUE(messages().last().startsWith(QStringLiteral("⚠️ ERROR - failed to hide device mic: ")));
    EXPECT_TRUE(record("mic")->isInputVisible);
}

TEST_F(UserOperationsTest, ForgettingDeletesRecordsWithTheirAliasesAndRenumbers)
{
    store(storedDevice("a", "A", true, false, 0));
    store(storedDevice("b", "B", true, false, 1));
    store(storedDevice("c", "C", true, false, 2));
    storeAlias("b-alias-1", "b");
    storeAlias("b-alias-2", "b");
    storeAlias("b", "c"); // b is only an alias here: kept
    EXPECT_TRUE(manager_->forgetDevices({QStringLiteral("b"), QStringLiteral("c-alias-unknown")})); // stored now

    expectInOrder({
        QStringLiteral("Forgetting devices: [\"b\", \"c-alias-unknown\"]"),
        QStringLiteral("Deleting MergedUidMapping: alias b-alias-1 -> original b"),
        QStringLiteral("Deleting MergedUidMapping: alias b-alias-2 -> original b"),
        QStringLiteral("INFO - Scheduling update state"),
    });
    EXPECT_FALSE(record("b"));
    EXPECT_EQ(record("a")->inputPriority, 0);
    EXPECT_EQ(record("c")->inputPriority, 1);
    EXPECT_EQ(realm_->objects<MergedUidMapping>().size(), 1u);
}

TEST_F(UserOperationsTest, ForgettingNothingStillRenumbersAndRequestsAnUpdate)
{
    manager_->forgetDevices({});
    expectInOrder({QStringLiteral("Forgetting devices: []"), QStringLiteral("INFO - Scheduling update state")});
    EXPECT_FALSE(messagesStartingWith(QStringLiteral("Updating input device priorities after forgetting")).isEmpty());
}

TEST_F(UserOperationsTest, FailedForgetKeepsEverythingAndThrows)
{
    store(storedDevice("a", "A", true, false, 0));
    storeAlias("a-alias", "a");
    const char* sql = "CREATE TEMP TRIGGER keep_devices BEFORE DELETE ON AudioDevice BEGIN SELECT RAISE(ABORT, 'no'); END;";
    ASSERT_EQ(sqlite3_exec(realm_->connection(), sql, nullptr, nullptr, nullptr), SQLITE_OK);
    const int scheduled = count(QStringLiteral("INFO - Scheduling update state"));

    EXPECT_THROW(manager_->forgetDevices({QStringLiteral("a")}), RealmError);
    EXPECT_TRUE(record("a"));
    EXPECT_TRUE(realm_->object<MergedUidMapping>("a-alias"));
    EXPECT_EQ(count(QStringLiteral("INFO - Scheduling update state")), scheduled);
}

// A hide whose write fails is logged each time and told to the user once per run of failures.
TEST_F(UserOperationsTest, FailedHidesAreToldOncePerRunOfFailures)
{
    store(storedDevice("mic", "Mic", true, false, 0));
    store(storedDevice("cam", "Cam", true, false, 1));
    QStringList told;
    realm_->writeQueue().setAlertHandler([&told](const QString& messageText, const QString&) { told << messageText; });
    failWrites();
    manager_->hideDevice(DeviceType::input, QStringLiteral("mic"));
    manager_->hideDevice(DeviceType::input, QStringLiteral("cam"));
    EXPECT_EQ(messagesStartingWith(QStringLiteral("⚠️ ERROR - failed to hide device ")).size(), 2);
    EXPECT_EQ(told, QStringList{QStringLiteral("The device could not be hidden")});
    EXPECT_TRUE(messagesStartingWith(QStringLiteral("👁️ Hidden")).isEmpty()); // nothing claims a store that failed
}

// Forgetting goes through the write queue: made while another program holds the database
// behind a held reorder, it waits its turn instead of failing; once the database is free it is
// written after the reorder, or, refused then, logged and told, since the caller has returned.
TEST_F(UserOperationsTest, AForgetMadeWhileTheDatabaseIsHeldWaitsItsTurn)
{
    struct Case {
        const char* name;
        bool refusedOnceFree;
    };
    for (const Case c : {Case{"written once free", false}, Case{"refused once free", true}}) {
        SCOPED_TRACE(c.name);
        realm_->write([&] {
            for (const AudioDevice& d : realm_->objects<AudioDevice>()) realm_->remove(d);
        });
        store(storedDevice("a", "A", true, false, 0));
        store(storedDevice("b", "B", true, false, 1));
        store(storedDevice("c", "C", true, false, 2));
        QStringList told;
        realm_->writeQueue().setAlertHandler([&told](const QString& messageText, const QString& informativeText) {
            told << messageText + QStringLiteral(": ") + informativeText;
        });
        const int scheduled = count(QStringLiteral("INFO - Scheduling update state"));
        const QString deleted = QStringLiteral("[Forget] Deleted devices: [\"b\"]");
        const qsizetype deletedBefore = messagesStartingWith(deleted).size();
        {
            testsupport::WriteLockHolder other(realm_->configuration().fileURL);
            ASSERT_TRUE(other.holds());
            realm_->writeQueue().write(WriteQueue::UserWrite{UserChange::order(true, {"c", "b", "a"}), {}, {}});
            bool forgottenNow = true;
            EXPECT_NO_THROW(forgottenNow = manager_->forgetDevices({QStringLiteral("b")}));
            EXPECT_FALSE(forgottenNow);
            EXPECT_TRUE(record("b"));
            // Nothing claims the devices gone while the write waits.
            EXPECT_EQ(messagesStartingWith(deleted).size(), deletedBefore);
            if (c.refusedOnceFree) {
                const char* sql = "CREATE TEMP TRIGGER keep_devices BEFORE DELETE ON AudioDevice BEGIN SELECT RAISE(ABORT, 'no'); END;";
                ASSERT_EQ(sqlite3_exec(realm_->connection(), sql, nullptr, nullptr, nullptr), SQLITE_OK);
            }
        }
        ASSERT_TRUE(testsupport::waitUntil([&] { return !realm_->writeQueue().isHolding(); }, 30'000));
        EXPECT_EQ(record("c")->inputPriority, 0);
        if (c.refusedOnceFree) {
            EXPECT_TRUE(record("b"));
            EXPECT_EQ(told, QStringList{QStringLiteral("Error: Failed to forget device(s): no")});
            EXPECT_EQ(messagesStartingWith(QStringLiteral("[Forget] Error deleting devices: ")).size(), 1);
            EXPECT_EQ(count(QStringLiteral("INFO - Scheduling update state")), scheduled);
            sqlite3_exec(realm_->connection(), "DROP TRIGGER keep_devices;", nullptr, nullptr, nullptr);
        } else {
            EXPECT_FALSE(record("b"));
            EXPECT_EQ(messagesStartingWith(deleted).size(), deletedBefore + 1);
            EXPECT_EQ(record("a")->inputPriority, 1);
            EXPECT_TRUE(told.isEmpty());
            EXPECT_EQ(count(QStringLiteral("INFO - Scheduling update state")), scheduled + 1);
        }
    }
}

// What keeps the settings file from being written while it lives.
enum class SettingsFault { folderInItsPlace, fullDisk };

class BrokenSettingsFile {
public:
    BrokenSettingsFile(SettingsFault fault, const QString& path) : path_(path)
    {
        if (fault == SettingsFault::folderInItsPlace) {
            QFile::remove(path_);
            folder_ = QDir().mkpath(path_);
        } else {
            limit_.emplace(16); // less than a stored lock takes
        }
    }
    ~BrokenSettingsFile()
    {
        limit_.reset();
        if (folder_) QDir().rmdir(path_);
    }
    BrokenSettingsFile(const BrokenSettingsFile&) = delete;
    BrokenSettingsFile& operator=(const BrokenSettingsFile&) = delete;

private:
    QString path_;
    bool folder_ = false;
    std::optional<testsupport::FileSizeLimit> limit_;
};

class LockWithoutSettingsFile : public UserOperationsTest, public testing::WithParamInterface<SettingsFault> {
protected:
    LockWithoutSettingsFile()
    {
        UserDefaults::shared().setFailureHandler(
            [this](const QString& message, const QString& informative) { alerts << message + QLatin1Char('\n') + informative; });
    }
    ~LockWithoutSettingsFile() override { UserDefaults::shared().setFailureHandler({}); }

    QString storedSettings() const { return QString::fromUtf8(testsupport::readFile(path)); }

    const QString path = QSettings().fileName();
    QStringList alerts;
};

TEST_P(LockWithoutSettingsFile, HoldsForTheRunIsToldOnceAndIsStoredAtTheNextChange)
{
    const AudioObjectID speaker = addDevice("speaker", "Speaker", none, stereo);
    const AudioObjectID hdmi = addDevice("hdmi", "HDMI", none, stereo);
    reconcile();
    {
        const BrokenSettingsFile broken(GetParam(), path);
        EXPECT_EQ(manager_->lockDevice(DeviceType::output, speaker), noErr);
        EXPECT_EQ(manager_->lockDevice(DeviceType::output, hdmi), noErr);
        // The lock holds for the run, and readers of the settings see it.
        EXPECT_EQ(manager_->lockedOutputUid(), QStringLiteral("hdmi"));
        EXPECT_EQ(sim_->defaultDevice(false), hdmi);
        EXPECT_EQ(QSettings().value(QStringLiteral("lockedOutputUid")).toString(), QStringLiteral("hdmi"));
        EXPECT_FALSE(storedSettings().contains(QStringLiteral("lockedOutputUid")));
        // Told once for the streak, naming the file and the reason.
        ASSERT_EQ(alerts.size(), 1) << alerts.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(alerts[0].startsWith(QStringLiteral("Tavimor could not save its settings\n")));
        EXPECT_TRUE(alerts[0].contains(QLatin1Char('"') + path + QLatin1Char('"'))) << alerts[0].toStdString();
        const QString reason = GetParam() == SettingsFault::folderInItsPlace ? QStringLiteral("directory")
                                                                            : QStringLiteral("File too large");
        EXPECT_TRUE(alerts[0].contains(reason)) << alerts[0].toStdString();
    }
    // With a full disk the log cannot take the lines either.
    if (GetParam() == SettingsFault::folderInItsPlace) {
        EXPECT_EQ(messagesStartingWith(QStringLiteral("⚠️ ERROR - failed to save the setting lockedOutputUid to ") + path +
                                       QStringLiteral(": "))
                      .size(),
                  2);
    }

    // The next change reaches the file, with what the failed writes left in memory.
    manager_->setLockedInputUid(QStringLiteral("mic"));
    EXPECT_TRUE(storedSettings().contains(QStringLiteral("lockedOutputUid=hdmi"))) << storedSettings().toStdString();
    EXPECT_TRUE(storedSettings().contains(QStringLiteral("lockedInputUid=mic")));
    EXPECT_EQ(alerts.size(), 1);

    // A new streak of failures is told again.
    const BrokenSettingsFile brokenAgain(GetParam(), path);
    manager_->unlockDevice(DeviceType::output);
    EXPECT_EQ(alerts.size(), 2);
    EXPECT_FALSE(manager_->lockedOutputUid());
}

INSTANTIATE_TEST_SUITE_P(Settings, LockWithoutSettingsFile,
                         testing::Values(SettingsFault::folderInItsPlace, SettingsFault::fullDisk),
                         [](const auto& info) {
                             return std::string(info.param == SettingsFault::folderInItsPlace ? "FolderInItsPlace"
                                                                                            : "FullDisk");
                         });

} // namespace
} // namespace enginetest
