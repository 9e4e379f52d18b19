// Keeping the stored records in step with the listed devices: new records and their
// priorities, refreshes, merges under an alias, departures, and failures along the way.
#include "tests/engine/EngineFixture.h"

#include <QSettings>

#include <set>

namespace enginetest {
namespace {

// The text kNoPriority takes in log lines, used for the direction a new device lacks.
const QString maxPriority = QString::number(kNoPriority);

class ReconciliationTest : public EngineTest {
protected:
    // Every test here has a manager from the start, built before any device is scripted.
    ReconciliationTest() { startManager(); }
    // Only the device-list half of a cycle runs, so the defaults are never written in these tests.
    void reconcile(bool isInitialUpdate = false) { manager_->updateAvailableDevices(isInitialUpdate); }
    void markConnected(const QString& uid, std::int32_t id, std::optional<QString> alias = std::nullopt)
    {
        // Makes a stored record look as if a previous run left it connected under an object ID
        // and, if given, an alias. The record must already exist, because it is dereferenced.
        realm_->write([&] {
            AudioDevice device = *record(uid);
            device.isConnected = true;
            device.id = id;
            device.currentAliasUid = std::move(alias);
            realm_->update(device);
        });
    }
};

TEST_F(ReconciliationTest, FirstStartStoresDevicesWithPrioritiesPerDirection)
{
    // A speaker then a headset. Priorities are counted per direction: the speaker gets output 0
    // and no input rank, and the headset gets output 1 and input 0 as the first input.
    const AudioObjectID a = addDevice("speaker-a", "A", none, stereo);
    const AudioObjectID b = addDevice("headset-b", "B", mono, stereo);
    reconcile();

    const AudioDevice speaker = *record("speaker-a");
    EXPECT_EQ(speaker.id, std::int32_t(a));
    EXPECT_TRUE(speaker.isConnected);
    EXPECT_FALSE(speaker.isInputVisible);
    EXPECT_TRUE(speaker.isOutputVisible);
    EXPECT_EQ(speaker.outputPriority, 0);
    EXPECT_EQ(speaker.inputPriority, kNoPriority);
    const AudioDevice headset = *record("headset-b");
    EXPECT_EQ(headset.outputPriority, 1);
    EXPECT_EQ(headset.inputPriority, 0);

    // For each new device in list order: its two priorities, then the found and stored lines. Both
    // connected lines come first.
    expectInOrder({
        QStringLiteral("[🟢 CONNECTED] A uid: speaker-a;"),
        QStringLiteral("[🟢 CONNECTED] B uid: headset-b;"),
        QStringLiteral("🆕 New device 'A' input priority set to ") + maxPriority + QStringLiteral(" before normalizing"),
        QStringLiteral("New device 'A' output priority set to 0 before normalizing"),
        QStringLiteral("New device found. Label: A; uid: speaker-a; id: ") + QString::number(a),
        QStringLiteral("New device stored. uid: speaker-a"),
        QStringLiteral("🆕 New device 'B' input priority set to 0 before normalizing"),
        QStringLiteral("New device 'B' output priority set to 1 before normalizing"),
        QStringLiteral("New device found. Label: B; uid: headset-b; id: ") + QString::number(b),
        QStringLiteral("New device stored. uid: headset-b"),
    });
}

struct NewPriorityCase {
    const char* name;
    std::vector<AudioDevice> stored;
    // startsAt and endsAt differ when renumbering closes a gap, as in
    // VisibleWithoutInputCountsForTheLargest (6 becomes 1).
    std::int64_t startsAt; // the new device's input priority before renumbering
    std::int64_t endsAt;   // and after
    std::vector<std::pair<const char*, std::int64_t>> others; // input priorities afterwards
    bool inherited;
};

// Takes a copy, so the caller's record is left as it was.
AudioDevice hiddenInInput(AudioDevice device)
{
    device.isInputVisible = false;
    return device;
}

// A record visible in input without having input (as older files may hold).
AudioDevice visibleInInputWithout(const QString& uid, std::int64_t inputPriority)
{
    // The label equals the UID, and the output priority is 0.
    AudioDevice device = storedDevice(uid, uid, false, true, inputPriority, 0);
    device.isInputVisible = true;
    return device;
}

class NewDevicePriorityTest : public ReconciliationTest, public ::testing::WithParamInterface<NewPriorityCase> {};

TEST_P(NewDevicePriorityTest, InputPriorityIsInheritedOrCountedFromVisibleDevices)
{
    const NewPriorityCase& c = GetParam();
    // Every case adds one input-only device labelled "Mic", so the name can match a stored record.
    for (const AudioDevice& device : c.stored) store(device);
    addDevice("new-mic", "Mic", mono, none);
    reconcile();

    EXPECT_EQ(messagesStartingWith(QStringLiteral("🆕 New device 'Mic' input priority set to ")),
              QStringList{QStringLiteral("🆕 New device 'Mic' input priority set to ") + QString::number(c.startsAt) +
                          QStringLiteral(" before normalizing")});
    // The matching line is logged exactly once when the number is inherited and never otherwise.
    EXPECT_EQ(count(QStringLiteral("New device 'Mic' [⚠️ matching existing device]")), c.inherited ? 1 : 0);
    EXPECT_EQ(record("new-mic")->inputPriority, c.endsAt);
    for (const auto& [uid, priority] : c.others) EXPECT_EQ(record(QString::fromLatin1(uid))->inputPriority, priority) << uid;
}

// Traced cases: visible x0 at 0 and x1 at 1 put the new device at 2 and push hidden x2 to 3. A
// twin named "Mic" at 3 hands over 3 and moves to 4. A same-named record without input is not
// inherited. A visible record without input at 5 makes the start 6, renumbered to 1 while that
// record keeps 5. A visible kNoPriority leaves the start at kNoPriority instead of adding one.
INSTANTIATE_TEST_SUITE_P(
    Cases, NewDevicePriorityTest,
    ::testing::Values(
        NewPriorityCase{"AfterVisibleAheadOfHidden",
                        {storedDevice("x0", "X0", true, false, 0), storedDevice("x1", "X1", true, false, 1),
                         hiddenInInput(storedDevice("x2", "X2", true, false, 2))},
                        2, 2, {{"x0", 0}, {"x1", 1}, {"x2", 3}}, false},
        NewPriorityCase{"SameNameTakesItsNumberAndLandsAhead",
                        {storedDevice("x0", "X0", true, false, 0), storedDevice("x1", "X1", true, false, 1),
                         storedDevice("x2", "X2", true, false, 2), storedDevice("twin", "Mic", true, false, 3)},
                        3, 3, {{"x2", 2}, {"twin", 4}}, true},
        NewPriorityCase{"SameNameWithoutInputIsNotInherited",
                        {storedDevice("x0", "X0", true, false, 0), storedDevice("speaker", "Mic", false, true, kNoPriority, 0)},
                        1, 1, {{"x0", 0}, {"speaker", kNoPriority}}, false},
        NewPriorityCase{"NothingVisibleStartsAtZeroAheadOfHidden",
                        {hiddenInInput(storedDevice("x0", "X0", true, false, 0))}, 0, 0, {{"x0", 1}}, false},
        NewPriorityCase{"VisibleWithoutInputCountsForTheLargest",
                        {storedDevice("x0", "X0", true, false, 0), visibleInInputWithout("old", 5)},
                        6, 1, {{"x0", 0}, {"old", 5}}, false},
        NewPriorityCase{"LargestValueDoesNotOverflow",
                        {visibleInInputWithout("odd", kNoPriority)}, kNoPriority, 0, {{"odd", kNoPriority}}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReconciliationTest, KnownDeviceIsRefreshedInEveryCycleAndWrittenOnlyWhenItChanged)
{
    AudioObjectID speaker = addDevice("speaker", "Speaker", none, stereo);
    store(storedDevice("speaker", "Speaker", false, true, kNoPriority, 0));
    int commits = 0;
    // Counts committed transactions through the database's change signal.
    QObject::connect(realm_.get(), &Realm::didChange, [&] { ++commits; });

    reconcile();
    reconcile();
    // The first cycle writes the new ID and the connected flag. The second finds nothing to
    // change, so it makes no commit.
    EXPECT_EQ(commits, 1) << "the second cycle finds the record as the first left it";
    EXPECT_TRUE(record("speaker")->isConnected);
    // The pairs read {stored|found}; the ID goes from 0 to the listed one, and this line appears
    // once over the two cycles.
    EXPECT_EQ(count(QStringLiteral("INFO: Device found. Label: Speaker; {db|found} uid: {speaker|speaker}; id: {0|") +
                    QString::number(speaker) + QStringLiteral("}")),
              1);
    EXPECT_EQ(messagesStartingWith(QStringLiteral("🆔 update available devices")),
              QStringList{QStringLiteral("🆔 update available devices: updating device's id from 0 to ") +
                          QString::number(speaker)});
    EXPECT_EQ(count(QStringLiteral("[🟢 CONNECTED] Speaker uid: speaker;")), 1); // only when it appeared

    // A replug under a new object ID: the record follows it.
    sim_->removeDevice(speaker);
    // The same UID comes back under a new object ID. The record takes the new ID, and a second
    // ID-update line is logged.
    speaker = addDevice("speaker", "Speaker", none, stereo);
    reconcile();
    EXPECT_EQ(record("speaker")->id, std::int32_t(speaker));
    EXPECT_EQ(messagesStartingWith(QStringLiteral("🆔 update available devices")).size(), 2);
}

TEST_F(ReconciliationTest, ListedButNotAliveIsStoredDisconnectedAndKeepsItsId)
{
    const AudioObjectID sleepy = addDevice("sleepy", "Sleepy", none, stereo);
    sim_->setAlive(sleepy, false);
    // A listed device that is not alive is written disconnected in both cycles.
    reconcile();
    reconcile();
    const AudioDevice device = *record("sleepy");
    EXPECT_FALSE(device.isConnected);
    EXPECT_EQ(device.id, std::int32_t(sleepy));
    // Because the record is never stored as connected, each cycle logs it as newly connected,
    // which gives 2.
    EXPECT_EQ(count(QStringLiteral("[🟢 CONNECTED] Sleepy uid: sleepy;")), 2); // never a stored-connected key
    // It was never stored connected, so no departure clears anything.
    EXPECT_TRUE(messagesStartingWith(QStringLiteral("🚨 DELETING")).isEmpty());
}

struct MergeCase {
    const char* name;
    std::vector<AudioDevice> stored;
    std::string foundUid;
    // When null, the test instead checks for one more record, unchanged mappings and no record
    // using the found UID as its alias.
    const char* mergedInto; // nullptr: a new record is made
    // Listed in the same enumeration, after the found UID: other headsets of the same model.
    std::vector<std::string> alsoListed = {};
    std::vector<std::pair<QString, QString>> aliases = {}; // alias, original
};

// Merge candidates share the found UIDs' first 17 characters, "usb-0123456789abc"; the cases vary
// what comes at or after that point.
const QString longUid = QStringLiteral("usb-0123456789abc-old");

AudioDevice headsetRecord(const QString& uid, bool hasInput = true, bool hasOutput = true)
{
    // Labelled "Headset", with rank 0 in each direction it has and kNoPriority in any other.
    return storedDevice(uid, QStringLiteral("Headset"), hasInput, hasOutput, hasInput ? 0 : kNoPriority,
                        hasOutput ? 0 : kNoPriority);
}

AudioDevice connected(AudioDevice device)
{
    device.isConnected = true;
    // ID 7 stands for an object ID from an earlier cycle.
    device.id = 7;
    return device;
}

class MergeTest : public ReconciliationTest, public ::testing::WithParamInterface<MergeCase> {};

TEST_P(MergeTest, NewUidMergesOnlyIntoAMatchingDisconnectedRecord)
{
    const MergeCase& c = GetParam();
    for (const AudioDevice& device : c.stored) store(device);
    for (const auto& [alias, original] : c.aliases) storeAlias(alias, original);
    // Taken before the enumeration, so a merge shows as no new record.
    const auto recordsBefore = records().size();
    const AudioObjectID id = addDevice(c.foundUid, "Headset", mono, stereo);
    // These are listed after the found UID in the same enumeration.
    for (const std::string& uid : c.alsoListed) addDevice(uid, "Headset", mono, stereo);
    reconcile();

    const QString found = QString::fromStdString(c.foundUid);
    if (!c.mergedInto) {
        EXPECT_EQ(records().size(), recordsBefore + 1);
        EXPECT_TRUE(record(found));
        EXPECT_EQ(realm_->objects<MergedUidMapping>().size(), c.aliases.size());
        // No record may have taken the found UID as an alias when no merge happened.
        for (const AudioDevice& device : records()) EXPECT_NE(device.currentAliasUid, found) << device.uid.toStdString();
        return;
    }
    const QString original = QString::fromUtf8(c.mergedInto);
    EXPECT_EQ(records().size(), recordsBefore);
    const auto mapping = realm_->object<MergedUidMapping>(found);
    ASSERT_TRUE(mapping);
    EXPECT_EQ(mapping->originalUid, original);
    const AudioDevice merged = *record(original);
    EXPECT_TRUE(merged.isConnected);
    EXPECT_EQ(merged.id, std::int32_t(id));
    EXPECT_EQ(merged.currentAliasUid, found);
    // A merged record keeps the input rank it had before.
    EXPECT_EQ(merged.inputPriority, 0); // keeps its place
    // The merge message is the last line of the cycle.
    EXPECT_EQ(messages().last(), QStringLiteral("⚠️ Merged new UID ") + found +
                                     QStringLiteral(" with existing device 'Headset' (original UID: ") + original +
                                     QStringLiteral(")"));
}

// No merge when the candidate is still connected and listed, is listed itself or under its alias,
// lacks input, or has a label differing only in case. A connected candidate that is missing from
// the list is free. "short-uid2" contains all of "short-uid" yet does not merge. The shortest
// matching candidate wins, and on equal lengths the first stored one wins.
INSTANTIATE_TEST_SUITE_P(
    Cases, MergeTest,
    ::testing::Values(
        MergeCase{"DiffersAfterThePrefix", {headsetRecord(longUid)}, "usb-0123456789abc-new", "usb-0123456789abc-old"},
        MergeCase{"DiffersWithinThePrefix", {headsetRecord(longUid)}, "usb-0123456789abX-new", nullptr},
        MergeCase{"CandidateStillConnected", {connected(headsetRecord(longUid))}, "usb-0123456789abc-new", nullptr,
                  {"usb-0123456789abc-old"}},
        // Replugged under a new UID within one cycle: the record it leaves is free for it.
        MergeCase{"CandidateDepartsInThisCycle", {connected(headsetRecord(longUid))}, "usb-0123456789abc-new",
                  "usb-0123456789abc-old"},
        // A second headset of the same model beside the first, which was not connected before.
        MergeCase{"CandidateListedToo", {headsetRecord(longUid)}, "usb-0123456789abc-new", nullptr, {"usb-0123456789abc-old"}},
        MergeCase{"CandidateListedUnderAnAlias", {headsetRecord(longUid)}, "usb-0123456789abc-new", nullptr,
                  {"usb-0123456789abc-port3"}, {{QStringLiteral("usb-0123456789abc-port3"), longUid}}},
        MergeCase{"CandidateLacksInput", {headsetRecord(longUid, false, true)}, "usb-0123456789abc-new", nullptr},
        MergeCase{"CandidateHasOtherName",
                  {storedDevice(longUid, QStringLiteral("headset"), true, true, 0, 0)}, "usb-0123456789abc-new", nullptr},
        MergeCase{"ShortFoundUid", {headsetRecord(QStringLiteral("short-uid"))}, "short-uid2", nullptr},
        MergeCase{"ShortestCandidateWins",
                  {headsetRecord(QStringLiteral("usb-0123456789abc-longer")), headsetRecord(QStringLiteral("usb-0123456789abc-x"))},
                  "usb-0123456789abc-new", "usb-0123456789abc-x"},
        MergeCase{"EqualLengthsFirstStoredWins",
                  {headsetRecord(QStringLiteral("usb-0123456789abc-aa")), headsetRecord(QStringLiteral("usb-0123456789abc-bb"))},
                  "usb-0123456789abc-new", "usb-0123456789abc-aa"},
        // Lengths and prefixes count characters, not the 16-bit units a character may take two of.
        MergeCase{"ShortestCandidateCountsCharacters",
                  {headsetRecord(QStringLiteral("usb-0123456789abc-xyz")), headsetRecord(QStringLiteral("usb-0123456789abc-🎧🎧"))},
                  "usb-0123456789abc-new", "usb-0123456789abc-🎧🎧"},
        MergeCase{"SeventeenthCharacterDiffersInItsSecondUnit",
                  {headsetRecord(QStringLiteral("aaaaaaaaaaaaaaaa🎧-old"))}, "aaaaaaaaaaaaaaaa🎤-new", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReconciliationTest, MergedDeviceIsFoundThroughItsAliasInLaterCycles)
{
    store(headsetRecord(longUid));
    const AudioObjectID id = addDevice("usb-0123456789abc-new", "Headset", mono, stereo);
    reconcile();
    reconcile();
    // The record is reached through the alias: the log pairs the stored UID with the listed one
    // and shows the same ID on both sides.
    EXPECT_EQ(count(QStringLiteral("INFO: Device found. Label: Headset; {db|found} uid: {") + longUid +
                    QStringLiteral("|usb-0123456789abc-new}; id: {") + QString::number(id) + QLatin1Char('|') +
                    QString::number(id) + QLatin1Char('}')),
              1);
    // The alias is written once; the second cycle does not write it again.
    EXPECT_EQ(count(QStringLiteral("🚨 SETTING device's currentAliasUid")), 1);
    EXPECT_EQ(realm_->objects<MergedUidMapping>().size(), 1u);
}

TEST_F(ReconciliationTest, DanglingAliasOfTheNewUidIsReusedByTheMerge)
{
    store(headsetRecord(longUid));
    // A mapping for the new UID already exists and points at a UID with no record.
    storeAlias("usb-0123456789abc-new", "forgotten-device");
    addDevice("usb-0123456789abc-new", "Headset", mono, stereo);
    reconcile();
    // The merge points that existing mapping at longUid instead of adding a second one.
    EXPECT_EQ(realm_->object<MergedUidMapping>("usb-0123456789abc-new")->originalUid, longUid);
    EXPECT_TRUE(record(longUid)->isConnected);
}

TEST_F(ReconciliationTest, DepartedLockedDeviceIsLoggedUnlockedAndMarkedDisconnected)
{
    const AudioObjectID mic = addDevice("mic", "Mic", mono, none);
    store(storedDevice("mic", "Mic", true, false, 0));
    store(storedDevice("headset", "Headset", true, true, 1, 0));
    storeAlias("headset-alias", "headset");
    // The headset is stored connected under ID 55 through its alias, and it is not listed.
    markConnected("headset", 55, QStringLiteral("headset-alias"));
    manager_->setLockedInputUid(QStringLiteral("headset-alias"));
    manager_->setLockedOutputUid(QStringLiteral("headset-alias"));
    reconcile();

    // The departure is logged and both locks are cleared, each scheduling an update, before the
    // listed microphone is handled. The departed record's ID and alias are cleared last.
    expectInOrder({
        QStringLiteral("[⭕ DISCONNECTED] Headset (uid: headset-alias [alias: headset-alias]);"),
        QStringLiteral("🔓 Clearing input lock - locked device disconnected"),
        QStringLiteral("🔓 Unlocked input device"),
        QStringLiteral("INFO - Scheduling update state"),
        QStringLiteral("🔓 Clearing output lock - locked device disconnected"),
        QStringLiteral("🔓 Unlocked output device"),
        QStringLiteral("INFO - Scheduling update state"),
        QStringLiteral("[🟢 CONNECTED] Mic uid: mic;"),
        QStringLiteral("INFO: Device found. Label: Mic; {db|found} uid: {mic|mic}; id: {0|") + QString::number(mic) +
            QStringLiteral("}"),
        QStringLiteral("🚨 DELETING device's currentAliasUid and id 55 for Headset (uid: headset-alias [alias: headset-alias])"),
    });
    EXPECT_FALSE(manager_->lockedInputUid());
    // Clearing a lock also removes it from QSettings.
    EXPECT_FALSE(QSettings().contains(QStringLiteral("lockedInputUid")));
    EXPECT_FALSE(QSettings().contains(QStringLiteral("lockedOutputUid")));
    const AudioDevice headset = *record("headset");
    EXPECT_FALSE(headset.isConnected);
    EXPECT_EQ(headset.id, 0);
    EXPECT_FALSE(headset.currentAliasUid);
}

TEST_F(ReconciliationTest, InitialCycleLeavesDepartedDevicesAndLocksAlone)
{
    store(storedDevice("mic", "Mic", true, false, 0));
    markConnected("mic", 12);
    manager_->setLockedInputUid(QStringLiteral("mic"));
    // The start-up cycle leaves an absent but stored-connected microphone connected, with ID 12
    // and its lock.
    reconcile(true);
    EXPECT_TRUE(messagesStartingWith(QStringLiteral("[⭕ DISCONNECTED]")).isEmpty());
    EXPECT_EQ(manager_->lockedInputUid(), QStringLiteral("mic"));
    EXPECT_TRUE(record("mic")->isConnected);
    EXPECT_EQ(record("mic")->id, 12);
}

// A list that cannot be read tells nothing about the devices (the audio server is out of
// reach): nothing departs, and the records are as they were when the list reads again.
TEST_F(ReconciliationTest, FailedEnumerationDisconnectsNothing)
{
    const AudioObjectID mic = addDevice("mic", "Mic", mono, none);
    reconcile();
    manager_->setLockedInputUid(QStringLiteral("mic"));
    // Both steps of the list read are tried, each followed by a cycle that reads the list again.
    for (const bool sizeRead : {true, false}) {
        SCOPED_TRACE(sizeRead ? "size read fails" : "data read fails");
        (sizeRead ? sim_->failDeviceListSizeRead(-1) : sim_->failDeviceListDataRead(-1));
        reconcile();
        EXPECT_TRUE(record("mic")->isConnected);
        EXPECT_TRUE(messagesStartingWith(QStringLiteral("[⭕ DISCONNECTED]")).isEmpty());
        EXPECT_EQ(manager_->lockedInputUid(), QStringLiteral("mic"));
        sim_->failDeviceListSizeRead(std::nullopt);
        sim_->failDeviceListDataRead(std::nullopt);
        // Once the list reads again, the microphone is still connected under its original ID.
        reconcile();
        EXPECT_TRUE(record("mic")->isConnected);
        EXPECT_EQ(record("mic")->id, std::int32_t(mic));
    }
}

TEST_F(ReconciliationTest, UnusableListEntriesAreIgnoredForTheWholeRun)
{
    // A failed UID read, an empty UID and a slot left at ID 0 each produce no record, so only
    // "kept" is stored.
    const AudioObjectID unreadable = addDevice("unreadable", "Unreadable", mono, none);
    addDevice("", "Blank", mono, none);
    addDevice("kept", "Kept", mono, none);
    addDevice("vanishing", "Vanishing", mono, none);
    sim_->failUidRead(unreadable, -1);
    sim_->shrinkListBeforeNextDataRead(1); // the last slot stays at ID 0
    reconcile();
    QStringList stored;
    for (const AudioDevice& device : records()) stored << device.uid;
    EXPECT_EQ(stored, QStringList{QStringLiteral("kept")});
}

TEST_F(ReconciliationTest, UidListedTwiceMakesOneRecordThatFollowsTheLastListing)
{
    // The same UID appears twice in one listing.
    addDevice("twin", "Twin", mono, none);
    const AudioObjectID second = addDevice("twin", "Twin", mono, none);
    reconcile();
    // One connected line and one record; the ID comes from the later listing, and the input rank
    // is 0, not counted twice.
    EXPECT_EQ(count(QStringLiteral("[🟢 CONNECTED] Twin uid: twin;")), 1); // one line per new UID
    ASSERT_EQ(records().size(), 1u);
    EXPECT_EQ(record("twin")->id, std::int32_t(second));
    EXPECT_EQ(record("twin")->inputPriority, 0);
}

TEST_F(ReconciliationTest, DepartedKeySharedByTwoRecordsIsHandledOnce)
{
    store(storedDevice("x", "X", true, false, 0));
    store(storedDevice("y", "Y", true, false, 1));
    markConnected("x", 5);
    // y's alias equals x's UID, so the key "x" names both departed records.
    markConnected("y", 6, QStringLiteral("x")); // an alias naming another record's UID
    reconcile();
    // Only one departure line, for X, and one clearing.
    EXPECT_EQ(messagesStartingWith(QStringLiteral("[⭕ DISCONNECTED] ")), QStringList{QStringLiteral("[⭕ DISCONNECTED] X (uid: x);")});
    EXPECT_EQ(messagesStartingWith(QStringLiteral("🚨 DELETING")).size(), 1);
}

struct UidSwapCase {
    const char* name;
    const char* listedAs;  // the UID the headset is listed under now
    // When set, an initial cycle runs first, then the same two ordinary cycles as in the other
    // cases.
    bool restartFirst;     // a start-up cycle sees it first, then an ordinary one
};

class UidSwapTest : public ReconciliationTest, public ::testing::WithParamInterface<UidSwapCase> {};

// A headset connected under one alias is listed under another of its UIDs before any cycle saw
// it gone (across a restart, or within one debounce): it stays connected under the listed UID.
TEST_P(UidSwapTest, RecordListedUnderAnotherOfItsUidsStaysConnected)
{
    const UidSwapCase& c = GetParam();
    store(headsetRecord(longUid));
    storeAlias("usb-0123456789abc-port2", longUid);
    storeAlias("usb-0123456789abc-port3", longUid);
    // Connected under the port2 alias with ID 7, and locked in output by its own UID.
    markConnected(longUid, 7, QStringLiteral("usb-0123456789abc-port2"));
    manager_->setLockedOutputUid(longUid);
    const AudioObjectID id = addDevice(c.listedAs, "Headset", mono, stereo);
    if (c.restartFirst) reconcile(true);
    reconcile();
    // A second ordinary cycle checks that what the first one settled is not undone.
    reconcile();

    const AudioDevice headset = *record(longUid);
    EXPECT_TRUE(headset.isConnected);
    EXPECT_EQ(headset.id, std::int32_t(id));
    // The record now answers to the UID it is listed under.
    EXPECT_EQ(headset.effectiveUid(), QString::fromUtf8(c.listedAs));
    EXPECT_TRUE(messagesStartingWith(QStringLiteral("🚨 DELETING")).isEmpty());
    EXPECT_EQ(manager_->lockedOutputUid(), longUid);
    EXPECT_EQ(records().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, UidSwapTest,
                         ::testing::Values(UidSwapCase{"OwnUidAfterRestart", "usb-0123456789abc-old", true},
                                           UidSwapCase{"OwnUidWithinOneCycle", "usb-0123456789abc-old", false},
                                           UidSwapCase{"OtherAliasWithinOneCycle", "usb-0123456789abc-port3", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Removes a device the first time the engine asks whether it is alive: it leaves while a cycle
// runs, after the list was read (one of a burst of departures).
class VanishingAudioSystem : public audio::SimulatedAudioSystem {
public:
    // UIDs still to be removed; each is erased when it leaves, so it leaves only once.
    std::set<std::string> leavingWhenAsked;

    OSStatus getPropertyDataSize(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                 std::uint32_t& outSize) override
    {
        // Only the alive query removes a device, so the removal falls after the list was read.
        if (address.mSelector == kAudioDevicePropertyDeviceIsAlive) {
            for (const std::string& uid : leavingWhenAsked) {
                if (deviceId(uid) != object) continue;
                leavingWhenAsked.erase(uid);
                removeDevice(object);
                // Stops at the first match: erase has invalidated the loop's iterator.
                break;
            }
        }
        // The base simulation then answers the query, for a device that may have just been
        // removed.
        return SimulatedAudioSystem::getPropertyDataSize(object, address, outSize);
    }
};

TEST_F(ReconciliationTest, ADeviceLeavingDuringTheCycleDepartsWithItsLineLockAndId)
{
    auto system = std::make_shared<VanishingAudioSystem>();
    // sim_ now points at the subclass, so addDevice and the fixture's teardown use the same
    // backend that was installed.
    sim_ = system;
    audio::setAudioHardwareBackend(sim_);
    addDevice("mic", "Mic", mono, none);
    addDevice("headset", "Headset", mono, stereo);
    addDevice("speaker", "Speaker", none, stereo);
    reconcile();
    manager_->setLockedOutputUid(QStringLiteral("headset"));
    const std::int32_t headsetId = record("headset")->id;

    // Both devices leave at their alive check in this cycle, after the list that still holds them
    // was read.
    system->leavingWhenAsked = {"headset", "speaker"};
    reconcile();

    for (const char* uid : {"headset", "speaker"}) {
        const AudioDevice device = *record(QString::fromLatin1(uid));
        EXPECT_FALSE(device.isConnected) << uid;
        // Each gets ID 0 and exactly one departure line.
        EXPECT_EQ(device.id, 0) << uid;
        EXPECT_EQ(count(QStringLiteral("[⭕ DISCONNECTED] ") + device.label + QStringLiteral(" (uid: ") + device.uid +
                        QStringLiteral(");")),
                  1)
            << uid;
    }
    // For the headset: the departure line, then the lock is cleared, then the record's old ID is
    // removed.
    expectInOrder({QStringLiteral("[⭕ DISCONNECTED] Headset (uid: headset);"),
                   QStringLiteral("🔓 Clearing output lock - locked device disconnected"),
                   QStringLiteral("🚨 DELETING device's currentAliasUid and id ") + QString::number(headsetId) +
                       QStringLiteral(" for Headset (uid: headset)")});
    // The lock set on the headset is gone, and the microphone that stayed is still connected.
    EXPECT_FALSE(manager_->lockedOutputUid());
    EXPECT_TRUE(record("mic")->isConnected);

    // Gone for the next cycle too: nothing more is said of them.
    reconcile();
    // A third cycle does not log the departure again.
    EXPECT_EQ(count(QStringLiteral("[⭕ DISCONNECTED] Headset (uid: headset);")), 1);
}

TEST_F(ReconciliationTest, UnreadableNameStoresUnknown)
{
    const AudioObjectID nameless = addDevice("nameless", "Nameless", mono, none);
    // When the name cannot be read, both the record and the log use "unknown".
    sim_->failNameRead(nameless, -1);
    reconcile();
    EXPECT_EQ(record("nameless")->label, QStringLiteral("unknown"));
    EXPECT_TRUE(messages().contains(QStringLiteral("[🟢 CONNECTED] unknown uid: nameless;")));
}

TEST_F(ReconciliationTest, FailedWriteIsLoggedAndTheCycleGoesOnWithTheNextDevice)
{
    addDevice("first", "First", mono, none);
    addDevice("second", "Second", none, stereo);
    store(storedDevice("gone", "Gone", true, false, 0));
    // "gone" is stored connected but not listed, so this cycle must mark it disconnected.
    markConnected("gone", 77);
    failWrites();
    reconcile();

    const QStringList errors = messagesStartingWith(QStringLiteral("⚠️ ERROR - failed to "));
    // Three failures in order: each new device's store, in list order, then the bulk disconnect.
    ASSERT_EQ(errors.size(), 3);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("⚠️ ERROR - failed to store device first: ")));
    EXPECT_TRUE(errors[1].startsWith(QStringLiteral("⚠️ ERROR - failed to store device second: ")));
    EXPECT_TRUE(errors[2].startsWith(QStringLiteral("⚠️ ERROR - failed to mark devices disconnected: ")));
    EXPECT_TRUE(errors[0].contains(QStringLiteral("disk says no")));
    // Only the record stored before the triggers remains, still connected.
    EXPECT_EQ(records().size(), 1u);
    EXPECT_TRUE(record("gone")->isConnected);
}

} // namespace
} // namespace enginetest
