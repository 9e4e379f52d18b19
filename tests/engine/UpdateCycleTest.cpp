// The manager's state: debounced cycles, default-change notifications, publication of the
// current defaults, the persisted locks, the start-up summary and the look-ups.
#include "engine/AudioDeviceWatcher.h"
#include "store/WriteQueue.h"
#include "store/Log.h"
#include "tests/engine/EngineFixture.h"

#include <QFileInfo>
#include <QSettings>
#include <QSignalSpy>

#include <algorithm>
#include <functional>

#include <sqlite3.h>

namespace enginetest {
namespace {

// Log lines the tests count: "Scheduling" lines track requests made to the manager, and "Updating"
// lines track cycles that actually ran, so comparing the two shows how many requests one cycle
// absorbed.
const QString scheduling = QStringLiteral("INFO - Scheduling update state");
const QString updating = QStringLiteral("INFO - Updating state");

using UpdateCycleTest = EngineTest;

TEST_F(UpdateCycleTest, BurstOfRequestsRunsOneCycleAfterTheLast)
{
    AudioDeviceManager& manager = startManager();
    for (int i = 0; i < 5; ++i) {
        manager.scheduleUpdateState();
        testsupport::spinEventLoop(20);
    }
    EXPECT_EQ(count(updating), 0); // 20 ms gaps never let the 100 ms timer fire
    // settle() lets the timer armed by the last request fire, so the whole burst ends in exactly
    // one cycle.
    settle();
    EXPECT_EQ(count(scheduling), 6); // the initialiser's request and the five
    EXPECT_EQ(count(updating), 1);
}

TEST_F(UpdateCycleTest, FirstCycleSkipsDeparturesUnlessAnotherRequestReplacedIt)
{
    // The record is stored disconnected and then marked connected with id 42, while no hardware
    // carries the "gone" UID, so any cycle that handles departures must mark it disconnected
    // again.
    store(storedDevice("gone", "Gone", false, true, kNoPriority, 0));
    realm_->write([&] {
        auto gone = *record("gone");
        gone.isConnected = true;
        gone.id = 42;
        realm_->update(gone);
    });

    struct Case {
        const char* name;
        bool requestAgain;
        bool expectDisconnected;
    };
    // Each case starts its own manager over the same stored record. In the first case only the
    // initialiser's cycle runs. In the second, the extra request replaces that cycle, and the
    // cycle that runs handles the departure.
    for (const Case c : {Case{"initial cycle", false, false}, Case{"replaced by a request", true, true}}) {
        SCOPED_TRACE(c.name);
        AudioDeviceManager& manager = startManager();
        if (c.requestAgain) manager.scheduleUpdateState();
        settle();
        // The record stays connected exactly when no departure was handled, hence the negation of
        // expectDisconnected.
        EXPECT_EQ(record("gone")->isConnected, !c.expectDisconnected);
        EXPECT_EQ(!messagesStartingWith(QStringLiteral("[⭕ DISCONNECTED] Gone")).isEmpty(), c.expectDisconnected);
    }
}

TEST_F(UpdateCycleTest, RequestDuringACycleArmsTheNextOne)
{
    const AudioObjectID speaker = addDevice("speaker", "Speaker", none, stereo);
    store(storedDevice("speaker", "Speaker", false, true, kNoPriority, 0));
    AudioDeviceManager& manager = startManager();
    sim_->failNextDefaultWrite(-50); // the selection's failed write requests a retry
    // Waiting for the first "Updating state" line lets the cycle reach the failing write, whose
    // retry request must already be pending once that line appears.
    ASSERT_TRUE(testsupport::waitUntil([&] { return count(updating) == 1; }));
    EXPECT_TRUE(manager.hasPendingUpdate());
    settle();
    // The retry chooses again; the records, which the failed write did not touch, are not
    // brought in step again.
    EXPECT_EQ(messagesStartingWith(QStringLiteral("[MANAGER] - Updating selected devices")).size(), 2);
    EXPECT_EQ(count(updating), 1);
    // The retry's write is not failed, so the stored speaker ends as the output default.
    EXPECT_EQ(sim_->defaultDevice(false), speaker);
}

// Requests for a selection only are debounced with the update requests and folded into them:
// one run answers them all, bringing the records in step only when an update was asked for.
TEST_F(UpdateCycleTest, SelectionRequestsAreFoldedIntoTheCycle)
{
    addDevice("speaker", "Speaker", none, stereo);
    startManager();
    // Draining the start-up cycle first means the counts taken in the loop measure only each
    // burst.
    settle();
    const QString selecting = QStringLiteral("[MANAGER] - Updating selected devices");
    struct Burst {
        const char* name;
        std::vector<bool> updates; // each request: an update, else a selection only
        int cyclesExpected;        // "Updating state" lines
    };
    const Burst bursts[] = {
        {"a selection", {false}, 0},
        {"two selections", {false, false}, 0},
        {"a selection, then an update", {false, true}, 1},
        {"an update, then a selection", {true, false}, 1},
    };
    for (const Burst& burst : bursts) {
        SCOPED_TRACE(burst.name);
        const int cyclesBefore = count(updating);
        const qsizetype selectionsBefore = messagesStartingWith(selecting).size();
        // Requests in one burst are issued back to back, so they all fall into the same debounce
        // window.
        for (bool update : burst.updates) update ? manager_->scheduleUpdateState() : manager_->scheduleSelection();
        EXPECT_TRUE(manager_->hasPendingUpdate());
        settle();
        // A cycle runs only if some request in the burst asked for an update. For example, {false,
        // true} gives one cycle, while {false, false} gives none.
        EXPECT_EQ(count(updating) - cyclesBefore, burst.cyclesExpected);
        // Whatever the mix, one selection run answers the whole burst.
        EXPECT_EQ(messagesStartingWith(selecting).size() - selectionsBefore, 1);
    }
}

TEST_F(UpdateCycleTest, UnreadableDatabaseFailsTheCycleWithALogLineAndTheProgramGoesOn)
{
    const AudioObjectID speaker = addDevice("speaker", "Speaker", none, stereo);
    // The speaker is made the output default from outside before start-up, so publication has a
    // value to show even when the cycle fails.
    sim_->setDefaultFromOutside(false, speaker);
    AudioDeviceManager& manager = startManager();
    // Dropping the table after start-up makes the settled cycle's database access fail, which
    // drives it down the error path.
    ASSERT_EQ(sqlite3_exec(realm_->connection(), "DROP TABLE AudioDevice", nullptr, nullptr, nullptr), SQLITE_OK);
    settle();
    EXPECT_EQ(messagesStartingWith(QStringLiteral("⚠️ ERROR - failed to update state: ")).size(), 1);
    EXPECT_EQ(manager.UiSelectedOutputId(), speaker); // the current defaults are still published
}

TEST_F(UpdateCycleTest, OwnDefaultChangeIsIgnoredOnceThenChangesScheduleAnUpdate)
{
    const AudioObjectID mic = addDevice("mic", "Mic", mono, none);
    store(storedDevice("mic", "Mic", true, false, 0));
    AudioDeviceManager& manager = startManager();
    // runCycle writes the stored mic as the input default. That write is the manager's own, so it
    // sets the internal-input flag that the loop below consumes.
    runCycle();
    ASSERT_TRUE(manager.isInternalInputChange());

    struct Step {
        QString expectedLine;
        bool expectScheduled;
    };
    const Step steps[] = {
        {QStringLiteral("info: ignoring input change - triggered by Tavimor"), false},
        {QStringLiteral("Selected input changed"), true},
    };
    // The first notification meets the flag: it is logged as ignored, clears the flag and
    // schedules nothing. The second finds the flag already clear and schedules an update.
    for (const Step& step : steps) {
        const int before = count(scheduling);
        manager.defaultInputDidChange();
        // When an update is scheduled, its line follows the step's own notice, so the last message
        // is the scheduling line rather than the notice.
        EXPECT_EQ(messages().last(), step.expectScheduled ? scheduling : step.expectedLine);
        EXPECT_TRUE(messages().contains(step.expectedLine));
        EXPECT_EQ(count(scheduling) - before, step.expectScheduled ? 1 : 0);
        EXPECT_FALSE(manager.isInternalInputChange());
    }
    // Neither notification changed the default; it stays the mic that runCycle wrote.
    EXPECT_EQ(sim_->defaultDevice(true), mic);
}

TEST_F(UpdateCycleTest, OutputNotificationsUseTheirOwnFlagAndTexts)
{
    AudioDeviceManager& manager = startManager();
    // The output flag was never set, so this notification is not ignored: it logs its own text and
    // then schedules an update.
    manager.defaultOutputDidChange();
    expectInOrder({QStringLiteral("Selected output changed"), scheduling});
    EXPECT_FALSE(manager.isInternalOutputChange());
}

TEST_F(UpdateCycleTest, CurrentDefaultsArePublishedOneTurnLater)
{
    const AudioObjectID speaker = addDevice("speaker", "Speaker", none, stereo);
    sim_->setDefaultFromOutside(false, speaker);
    AudioDeviceManager& manager = startManager();
    QSignalSpy outputSpy(&manager, &AudioDeviceManager::UiSelectedOutputIdChanged);
    QSignalSpy inputSpy(&manager, &AudioDeviceManager::UiSelectedInputIdChanged);

    // Both refreshes only queue a read. Nothing is published within the calls, so the id stays 0
    // and no signal fires until the event loop turns.
    manager.refreshUiSelectedInput();
    manager.refreshUiSelectedOutput();
    EXPECT_EQ(manager.UiSelectedOutputId(), 0u);
    EXPECT_EQ(outputSpy.count(), 0);

    // One short spin lets both queued refreshes run. Input was refreshed first, so its log line
    // comes first.
    testsupport::spinEventLoop(5);
    EXPECT_EQ(manager.UiSelectedOutputId(), speaker);
    EXPECT_EQ(manager.UiSelectedInputId(), 0u); // no input default: 0, signalled all the same
    EXPECT_EQ(outputSpy.count(), 1);
    EXPECT_EQ(inputSpy.count(), 1);
    expectInOrder({QStringLiteral("INFO - Updating UI selected input to 0"),
                   QStringLiteral("INFO - Updating UI selected output to ") + QString::number(speaker)});

    // With the default read failing, the refresh publishes 0 instead of keeping the earlier
    // speaker id.
    sim_->failDefaultRead(-1);
    manager.refreshUiSelectedOutput();
    testsupport::spinEventLoop(5);
    EXPECT_EQ(manager.UiSelectedOutputId(), 0u);
}

TEST_F(UpdateCycleTest, LocksAreRestoredAtStartAndPersistedOnEveryAssignment)
{
    // The lock is written to the settings before start-up, so the manager must restore it while
    // starting.
    QSettings().setValue(QStringLiteral("lockedInputUid"), QStringLiteral("mic"));
    AudioDeviceManager& manager = startManager();
    EXPECT_EQ(manager.lockedInputUid(), QStringLiteral("mic"));
    EXPECT_FALSE(manager.lockedOutputUid());

    QSignalSpy spy(&manager, &AudioDeviceManager::lockedOutputUidChanged);
    manager.setLockedOutputUid(QStringLiteral("speaker"));
    // A second assignment of the same value still emits the signal and writes the settings.
    manager.setLockedOutputUid(QStringLiteral("speaker"));
    EXPECT_EQ(spy.count(), 2); // every assignment, not only changes
    EXPECT_EQ(QSettings().value(QStringLiteral("lockedOutputUid")).toString(), QStringLiteral("speaker"));

    manager.unlockDevice(DeviceType::input);
    EXPECT_FALSE(manager.lockedInputUid());
    // Unlocking removes the key from the settings rather than storing an empty value.
    EXPECT_FALSE(QSettings().contains(QStringLiteral("lockedInputUid")));
    expectInOrder({QStringLiteral("🔓 Unlocked input device"), scheduling});

    // Unlocking a direction without a lock still logs and requests an update.
    manager.unlockDevice(DeviceType::input);
    // The second unlock, on a direction that is already clear, logs its line again.
    EXPECT_EQ(count(QStringLiteral("🔓 Unlocked input device")), 2);
}

TEST_F(UpdateCycleTest, StartupSummaryGroupsConnectedStoredDevicesByDirection)
{
    addDevice("mic", "Mic", mono, none);
    addDevice("speaker", "Speaker", none, stereo);
    // The headset hardware appears only under its alias, which maps to the "headset" record.
    // "unstored" has no record, so it is left out of the summary.
    addDevice("headset-alias", "Headset", mono, stereo);
    addDevice("unstored", "Unstored", mono, stereo);
    store(storedDevice("mic", "Mic", true, false, 0));
    store(storedDevice("speaker", "Speaker", false, true, kNoPriority, 0));
    store(storedDevice("headset", "Headset", true, true, 1, 1));
    storeAlias("headset-alias", "headset");

    startManager();
    // Records that are input only, output only, or both fall into the three groups. Each entry
    // names the record's own UID, never the alias it is connected under.
    EXPECT_EQ(messages().last(), QStringLiteral("Currently connected devices: \n\t- Input:\n \t\t- uid: mic; label: Mic "
                                                "\n\t- Output:\n \t\t- uid: speaker; label: Speaker \n\t- In&Out:\n "
                                                "\t\t- uid: headset; label: Headset"));
}

TEST_F(UpdateCycleTest, StartupSummaryWithNoDevicesHasEmptyGroups)
{
    startManager();
    // With no devices, each group keeps only its separator whitespace, which is why the spacing
    // differs from the filled summary.
    EXPECT_EQ(messages().last(), QStringLiteral("Currently connected devices: \n\t- Input:\n  \n\t- Output:\n  "
                                                "\n\t- In&Out:\n "));
}

TEST_F(UpdateCycleTest, ConnectedDevicesAreSortedByEffectiveUidIgnoringCase)
{
    addDevice("B", "B", none, stereo);
    addDevice("a", "a", none, stereo);
    addDevice("nobody", "Nobody", none, stereo);
    addDevice("C", "C", none, stereo);
    addDevice("0-alias", "Aliased", none, stereo);
    const AudioObjectID dead = addDevice("dead", "Dead", none, stereo);
    // The dead device is listed but not alive, so its stored record is not counted as connected.
    sim_->setAlive(dead, false);
    // "nobody" has hardware but no record, so it cannot appear in the connected list.
    for (const char* uid : {"a", "B", "C", "z-original", "dead"})
        store(storedDevice(QString::fromLatin1(uid), QString::fromLatin1(uid), false, true, kNoPriority, 0));
    storeAlias("0-alias", "z-original");
    // z-original is marked connected under "0-alias", so it sorts by that UID and comes first.
    // Among a, B and C, case is ignored, which puts "a" ahead of "B" even though "B" is smaller by
    // raw code unit.
    realm_->write([&] {
        auto aliased = *record("z-original");
        aliased.currentAliasUid = QStringLiteral("0-alias");
        realm_->update(aliased);
    });

    AudioDeviceManager& manager = startManager();
    QStringList order;
    for (const AudioDevice& device : manager.connectedDevices()) order << device.uid;
    // The list reports each record's own UID, even when its sort key was an alias.
    EXPECT_EQ(order, (QStringList{"z-original", "a", "B", "C"}));
}

TEST_F(UpdateCycleTest, ConnectedDevicesCompareUidsByCodePoint)
{
    // U+1F3A7 lies above U+E000, though its first 16-bit unit lies below.
    for (const QString& uid : {QStringLiteral("🎧-headset"), QStringLiteral("\uE000-private")}) {
        addDevice(uid.toStdString(), "Device", none, stereo);
        store(storedDevice(uid, uid, false, true, kNoPriority, 0));
    }
    AudioDeviceManager& manager = startManager();
    QStringList order;
    for (const AudioDevice& device : manager.connectedDevices()) order << device.uid;
    // Comparing UTF-16 units would put the headset first, because its leading surrogate unit is
    // below U+E000. Comparing by code point puts the private-use UID first.
    EXPECT_EQ(order, (QStringList{QStringLiteral("\uE000-private"), QStringLiteral("🎧-headset")}));
}

TEST_F(UpdateCycleTest, LookupsResolveAliasesAndHardwareIds)
{
    const AudioObjectID headset = addDevice("headset-alias", "Headset", mono, stereo);
    store(storedDevice("headset", "Headset", true, true, 0, 0));
    storeAlias("headset-alias", "headset");
    // The dangling alias points to a record that was never stored, so lookups through it find
    // nothing.
    storeAlias("dangling-alias", "forgotten");
    AudioDeviceManager& manager = startManager();
    runCycle(); // connects the record under its alias

    // A lookup by the alias returns the original record, carrying its own UID.
    EXPECT_EQ(manager.deviceForUid("headset-alias")->uid, QStringLiteral("headset"));
    EXPECT_FALSE(manager.deviceForUid("dangling-alias"));
    EXPECT_FALSE(manager.deviceForUid("HEADSET")); // exact, case-sensitive
    EXPECT_EQ(manager.deviceForId(headset)->uid, QStringLiteral("headset"));
    // Asked with the alias, the hardware id comes back, since the alias is the UID the record is
    // connected under.
    EXPECT_EQ(manager.deviceIdForUid("headset-alias"), headset);
    EXPECT_EQ(manager.deviceIdForUid("headset"), 0u); // compared by the UID it is connected under
}

// deviceIdForUid answers the stored ID of the first of connectedDevices() connected under the
// UID, and finds it without building that list: the two are held to each other here, where
// records share a connected UID, differ from another only in case, or are listed but dead.
TEST_F(UpdateCycleTest, DeviceIdForUidIsTheFirstConnectedRecordUnderThatUid)
{
    // This helper stores an output-only record with a chosen stored id and, optionally, the UID it
    // is recorded as connected under.
    auto stored = [&](const char* uid, std::int32_t id, std::optional<QString> connectedUnder = std::nullopt) {
        AudioDevice device = storedDevice(QString::fromLatin1(uid), QString::fromLatin1(uid), false, true, kNoPriority, 0);
        device.id = id;
        device.currentAliasUid = std::move(connectedUnder);
        store(device);
    };
    sim_->setAlive(addDevice("dead", "Dead", none, stereo), false);
    // The dead device's record, with id 5, is never among the connected records, so "dead"
    // resolves to 0.
    stored("dead", 5);
    addDevice("b-alias", "B", none, stereo); // listed before "shared", connected under it
    // Because b-original is recorded as connected under "shared" and is listed first, "shared"
    // resolves to its id 9 rather than 7.
    stored("b-original", 9, QStringLiteral("shared"));
    storeAlias("b-alias", "b-original");
    addDevice("shared", "Shared", none, stereo);
    stored("shared", 7);
    addDevice("Shared", "Shared upper", none, stereo);
    // "Shared" differs from "shared" only in case and resolves to its own id 8, since the match is
    // case-sensitive.
    stored("Shared", 8);
    addDevice("plain", "Plain", none, stereo);
    stored("plain", 6);
    // This hardware has no record, so the "" case must give 0.
    addDevice("", "Blank", none, stereo);
    AudioDeviceManager& manager = startManager();

    struct Case {
        const char* uid;
        AudioObjectID expected;
    };
    // The list is built once. Each case then checks the answer both against a fixed number and
    // against a linear search for the first record whose effective UID equals the one asked.
    const std::vector<AudioDevice> connected = manager.connectedDevices();
    // b-original is connected under "shared", so neither its own UID nor its alias's UID finds it.
    for (const Case& c : {Case{"shared", 9}, Case{"Shared", 8}, Case{"plain", 6}, Case{"dead", 0}, Case{"b-alias", 0},
                          Case{"b-original", 0}, Case{"missing", 0}, Case{"", 0}}) {
        const QString uid = QString::fromLatin1(c.uid);
        const auto first = std::find_if(connected.begin(), connected.end(),
                                        [&](const AudioDevice& d) { return d.effectiveUid() == uid; });
        EXPECT_EQ(manager.deviceIdForUid(uid), c.expected) << c.uid;
        // A search that finds nothing must map to 0, matching what deviceIdForUid returns for an
        // unknown UID.
        EXPECT_EQ(manager.deviceIdForUid(uid), first == connected.end() ? 0u : AudioObjectID(first->id)) << c.uid;
    }
}

TEST_F(UpdateCycleTest, DeviceForIdLogsWhyTheUidCouldNotBeRead)
{
    const AudioObjectID mic = addDevice("mic", "Mic", mono, none);
    const AudioObjectID blank = addDevice("", "Blank", mono, none);
    AudioDeviceManager& manager = startManager();

    // 999 names no hardware object, so reading the UID's size already fails, and the log line
    // carries that OS status.
    EXPECT_FALSE(manager.deviceForId(999));
    EXPECT_EQ(messages().last(), QStringLiteral("⚠️ ERROR - getting UID data size for device 999: ") +
                                     QString::number(kAudioHardwareBadObjectError));
    // For the blank-UID device, the size read passes and the UID read itself is reported, with
    // status 0.
    EXPECT_FALSE(manager.deviceForId(blank));
    EXPECT_EQ(messages().last(), QStringLiteral("⚠️ ERROR - getting UID for device ") + QString::number(blank) +
                                     QStringLiteral(": 0"));
    EXPECT_FALSE(manager.deviceForId(mic)); // readable, but not stored: no line
    // The last line is still the blank device's, which proves the mic lookup logged nothing.
    EXPECT_EQ(messages().last(), QStringLiteral("⚠️ ERROR - getting UID for device ") + QString::number(blank) +
                                     QStringLiteral(": 0"));
}

// What is committed to the database from its construction on.
class CommitCount {
public:
    // rowsBefore_ captures the connection's running count of changed rows, so changedRows reports
    // only changes made after construction.
    explicit CommitCount(Realm& realm) : realm_(realm), rowsBefore_(sqlite3_total_changes(realm.connection()))
    {
        // context_ is the connection's receiver: destroying the counter destroys it and breaks the
        // connection, so the lambda never outlives the counter.
        QObject::connect(&realm, &Realm::didChange, &context_, [this] { ++transactions_; });
    }
    int transactions() const { return transactions_; }
    // sqlite3_total_changes counts rows inserted, updated or deleted on this connection, so any
    // stored write shows up as a nonzero difference.
    int changedRows() const { return sqlite3_total_changes(realm_.connection()) - rowsBefore_; }

private:
    Realm& realm_;
    int rowsBefore_;
    int transactions_ = 0;
    QObject context_;
};

// Cycles that find every record as the hardware is: the defaults are still enforced, and
// nothing is committed.
class CycleWithoutChanges;
// Each case names itself for test names and for PrintTo. bringAbout receives the fixture together
// with the speaker and tv ids.
struct UnchangingCycles {
    const char* name;
    // Brings cycles about and waits until they have run.
    std::function<void(CycleWithoutChanges&, AudioObjectID speaker, AudioObjectID tv)> bringAbout;
    // Lets googletest print the parameter by its name instead of dumping its bytes.
    friend void PrintTo(const UnchangingCycles& c, std::ostream* os) { *os << c.name; }
};

class CycleWithoutChanges : public EngineTest, public testing::WithParamInterface<UnchangingCycles> {
public:
    static void requests(CycleWithoutChanges& test, AudioObjectID, AudioObjectID)
    {
        // Three rounds, each waiting for a new "Updating" line, make three full cycles run over
        // unchanged hardware.
        for (int round = 0; round < 3; ++round) {
            const int before = test.count(updating);
            test.manager_->scheduleUpdateState();
            ASSERT_TRUE(testsupport::waitUntil([&] { return test.count(updating) > before; }, 10'000));
        }
    }
    static void outsideChange(CycleWithoutChanges& test, AudioObjectID speaker, AudioObjectID tv)
    {
        // Moving the output default to tv from outside must be answered by the selection putting
        // the speaker back; the wait ends once it has.
        test.sim_->setDefaultFromOutside(false, tv);
        ASSERT_TRUE(testsupport::waitUntil([&] { return test.sim_->defaultDevice(false) == speaker; }, 10'000));
    }
    static void retriesOfAFailingWrite(CycleWithoutChanges& test, AudioObjectID, AudioObjectID tv)
    {
        // With every default write refused, the outside change sets off repeated retries.
        test.sim_->failDefaultWrites(-50);
        const int before = test.sim_->defaultWriteCount();
        test.sim_->setDefaultFromOutside(false, tv);
        // Four writes past the starting count show that several refused retries ran before writes
        // are allowed again.
        ASSERT_TRUE(testsupport::waitUntil([&] { return test.sim_->defaultWriteCount() >= before + 4; }, 10'000));
        test.sim_->failDefaultWrites(std::nullopt); // lets the retries end
    }
};

TEST_P(CycleWithoutChanges, CommitNothing)
{
    const AudioObjectID speaker = addDevice("speaker", "Speaker", none, stereo);
    const AudioObjectID tv = addDevice("tv", "TV", none, stereo);
    addDevice("mic", "Mic", mono, none);
    startManager();
    // Watching the hardware lets the outside change in the outsideChange case reach the manager.
    watchHardware();
    settle();
    // By this point the records match the hardware and the speaker is the enforced output default,
    // so anything committed afterwards comes from the case alone.
    ASSERT_EQ(sim_->defaultDevice(false), speaker);

    // The counter is created only after settling, so start-up writes are not counted.
    const CommitCount commits(*realm_);
    GetParam().bringAbout(*this, speaker, tv);
    settle();
    EXPECT_EQ(commits.transactions(), 0);
    EXPECT_EQ(commits.changedRows(), 0);
}

// The name generator appends each case's name, giving test names such as
// Cases/CycleWithoutChanges.CommitNothing/UpdateRequests.
INSTANTIATE_TEST_SUITE_P(Cases, CycleWithoutChanges,
                         testing::Values(UnchangingCycles{"UpdateRequests", &CycleWithoutChanges::requests},
                                         UnchangingCycles{"AnOutsideChangePutBack", &CycleWithoutChanges::outsideChange},
                                         UnchangingCycles{"RetriesOfAFailingDefaultWrite",
                                                          &CycleWithoutChanges::retriesOfAFailingWrite}),
                         [](const auto& info) { return std::string(info.param.name); });

// A write of the records that fails (a disk without room for the database to grow): told once,
// no line claims what was not stored, and tried again with a growing pause until it lands,
// without a device change to bring it.
TEST_F(UpdateCycleTest, AFailedWriteOfTheRecordsIsToldOnceAndTriedAgainUntilItLands)
{
    addDevice("desk", "Desk", none, stereo);
    startManager();
    settle();
    // The next commit appends to a write-ahead file far longer than the log, so a size limit
    // between the two leaves the log room and the database none.
    realm_->write([&] {
        Combo ballast;
        ballast.uuid = QStringLiteral("ballast");
        ballast.label = QString(512 * 1024, QLatin1Char('x'));
        realm_->add(ballast);
    });
    // The limit sits 64 KiB above the log's size, and the assertion checks that the write-ahead
    // file already exceeds it. Log lines can still be written, while the database's file is past
    // the limit.
    const qint64 logSize = QFileInfo(logFileURL().toLocalFile()).size();
    const qint64 walSize = QFileInfo(realm_->configuration().fileURL + QStringLiteral("-wal")).size();
    const qint64 limit = logSize + 64 * 1024;
    ASSERT_LT(limit, walSize);

    QStringList told;
    // Alerts are collected instead of shown, so the test can check what the user would be told.
    realm_->writeQueue().setAlertHandler([&told](const QString& messageText, const QString&) { told << messageText; });
    int commitsTried = 0;
    // The hook counts every commit attempt on the connection and returns 0, so the commit still
    // goes ahead. Three attempts mean at least two retries ran with no further request.
    sqlite3_commit_hook(
        realm_->connection(), [](void* tried) { return ++*static_cast<int*>(tried), 0; }, &commitsTried);
    {
        // The limit lasts only for this block; once it ends, a later retry can commit.
        const testsupport::FileSizeLimit full{std::uint64_t(limit)};
        // New hardware gives the cycle a record to insert, and that insert is the write that
        // fails.
        addDevice("g1", "G1", none, stereo);
        manager_->scheduleUpdateState();
        EXPECT_TRUE(testsupport::waitUntil([&] { return commitsTried >= 3; }, 20'000)) << "tried again on its own";
        EXPECT_FALSE(record(QStringLiteral("g1")));
        EXPECT_EQ(count(QStringLiteral("New device stored. uid: g1")), 0);
    }
    // After the limit is lifted, a retry must store g1 without any new request or device change.
    EXPECT_TRUE(testsupport::waitUntil([&] { return record(QStringLiteral("g1")).has_value(); }, 20'000));
    settle();
    // The hook is removed before commitsTried leaves scope, since the hook holds its address.
    sqlite3_commit_hook(realm_->connection(), nullptr, nullptr);

    const QStringList errors = messagesStartingWith(QStringLiteral("⚠️ ERROR - failed to update state: "));
    EXPECT_EQ(errors.size(), 1) << messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(told, QStringList{QStringLiteral("The device records could not be saved")});
    EXPECT_EQ(count(QStringLiteral("New device stored. uid: g1")), 1);
    EXPECT_EQ(count(QStringLiteral("[🟢 CONNECTED] G1 uid: g1;")), 2) << "seen by the failed try, and by the one that stored it";
    const QStringList closing = messagesStartingWith(QStringLiteral("INFO - device records stored after "));
    ASSERT_EQ(closing.size(), 1);
    // The closing line reports how many attempts failed before the write landed.
    EXPECT_TRUE(closing.first().endsWith(QStringLiteral(" failed attempts")));
    // The guard keeps errors.first() from being called on an empty list when the count check above
    // has failed.
    if (!errors.isEmpty()) expectInOrder({errors.first(), QStringLiteral("New device stored. uid: g1"), closing.first()});
}

} // namespace
} // namespace enginetest
