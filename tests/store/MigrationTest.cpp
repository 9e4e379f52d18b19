/*
 * Checks that opening a store file saved at an older schema version upgrades it to version 4. It
 * covers the log lines, the data carried over, the visibility flags, the computed priorities, and
 * how failed or interrupted migrations are handled. Each test writes an old file with
 * test_files::createFile and raw inserts, then closes it by leaving an inner scope. It then opens
 * the file through Realm::open with configuration() and inspects the resulting objects.
 * Parameterized suites run the step log for each start version and several ways for a migration to
 * fail.
 */
#include "store/Realm.h"
#include "store/RealmService.h"

#include "TestFiles.h"
#include "tests/support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

namespace {

// One device as the release of that version stored it. `visible` is the single old
// flag before version 2, and both flags from version 2 on.
void addDevice(SQLite::Database& db, int version, const QString& uid, bool hasInput, bool hasOutput,
                      const QVariant& visible, const QVariant& secondVisible = {})
{
    // Versions 0 and 1 get the single isVisible column and version 2 gets the two split columns;
    // any later version inserts nothing. An empty secondVisible makes the output flag copy the
    // input flag, and every row gets id 7.
    if (version <= 1)
        test_files::insert(db, "AudioDevice",
                           {"uid", "label", "hasInput", "hasOutput", "isConnected", "icon", "isVisible", "id"},
                           {uid, uid + QStringLiteral(" label"), hasInput, hasOutput, true, QString(), visible, 7});
    else if (version == 2)
        test_files::insert(db, "AudioDevice",
                           {"uid", "label", "hasInput", "hasOutput", "isConnected", "icon", "isInputVisible",
                            "isOutputVisible", "id"},
                           {uid, uid + QStringLiteral(" label"), hasInput, hasOutput, true, QString(), visible,
                            secondVisible.isValid() ? secondVisible : visible, 7});
}

// Callers pass an empty QVariant where the combo has no preferred device in that direction.
void addCombo(SQLite::Database& db, const QString& uuid, const QVariant& input, const QVariant& output)
{
    test_files::insert(db, "Combo", {"uuid", "label", "preferredInputUid", "preferredOutputUid"},
                       {uuid, QStringLiteral("combo"), input, output});
}

class Migrating : public testing::Test {
protected:
    void SetUp() override
    {
        testsupport::ensureCoreApplication();
        // Each test gets a new temporary directory, so no file is left over from an earlier test.
        path = testsupport::makeTempDir() + QStringLiteral("/default.realm");
    }

    // Starts from the default configuration, so the production migration block runs; the failing
    // cases wrap or replace it.
    RealmConfiguration configuration() const
    {
        RealmConfiguration c = defaultRealmConfiguration();
        c.fileURL = path;
        return c;
    }

    // If the uid is missing, this records a non-fatal failure naming the uid and returns a default
    // device, so the calling test keeps going.
    AudioDevice migrated(const std::unique_ptr<Realm>& realm, const char* uid) const
    {
        const std::optional<AudioDevice> d = realm->object<AudioDevice>(QString::fromLatin1(uid));
        EXPECT_TRUE(d) << uid;
        return d.value_or(AudioDevice{});
    }

    QString path;
};

// Holds a start version and the exact log lines expected; PrintTo makes gtest label a case as, for
// example, "v2".
struct StepLines {
    int version;
    QStringList lines;
    friend void PrintTo(const StepLines& c, std::ostream* os) { *os << "v" << c.version; }
};

class MigrationSteps : public Migrating, public testing::WithParamInterface<StepLines> {};

TEST_P(MigrationSteps, LogTheOpeningLineAndEachStepInOrder)
{
    test_files::createFile(path, GetParam().version);
    // The capture is created before Realm::open so it records every migration message; step 4 adds
    // no rows, so the merged mapping table must be empty.
    testsupport::LogCapture capture;
    const std::unique_ptr<Realm> realm = Realm::open(configuration());

    EXPECT_EQ(capture.messages(), GetParam().lines);
    EXPECT_EQ(test_files::userVersion(path), 4);
    EXPECT_TRUE(realm->objects<MergedUidMapping>().empty());
}

// Compared word for word with the log, so any change to these messages in the migration code must
// be made here too.
const QString kStep1 = QStringLiteral("Upgrading schema to version 1 (fixing debug string typo)");
const QString kStep2 = QStringLiteral("Upgrading schema to version 2 (adding separate visibility controls)");
const QString kStep3 = QStringLiteral("Upgrading schema to version 3 (adding device priority fields)");
const QString kStep4 = QStringLiteral("Upgrading schema to version 4 (adding merged devices) - no op");

// Each start version expects the opening line and then the steps from version + 1 up to 4; for
// example, v1 skips step 1 and v3 runs only the no-op step 4.
INSTANTIATE_TEST_SUITE_P(
    Realm, MigrationSteps,
    testing::Values(StepLines{0, {QStringLiteral("Migrating Realm schema from v0 to v4"), kStep1, kStep2, kStep3, kStep4}},
                    StepLines{1, {QStringLiteral("Migrating Realm schema from v1 to v4"), kStep2, kStep3, kStep4}},
                    StepLines{2, {QStringLiteral("Migrating Realm schema from v2 to v4"), kStep3, kStep4}},
                    StepLines{3, {QStringLiteral("Migrating Realm schema from v3 to v4"), kStep4}}),
    [](const auto& info) { return "FromVersion" + std::to_string(info.param.version); });

TEST_F(Migrating, VersionThreeRecordsStayAsTheyWere)
{
    {
        // The inner scope closes the database before Realm::open reads the file.
        SQLite::Database db = test_files::createFile(path, 3);
        test_files::insert(db, "AudioDevice",
                           {"uid", "label", "hasInput", "hasOutput", "isConnected", "icon", "isInputVisible",
                            "isOutputVisible", "id", "inputPriority", "outputPriority", "currentAliasUid"},
                           {QStringLiteral("b"), QStringLiteral("B"), true, true, true, QStringLiteral("mic"), false,
                            true, 42, 5, 7, QStringLiteral("b-2")});
        test_files::insert(db, "AudioDevice",
                           {"uid", "label", "hasInput", "hasOutput", "isConnected", "icon", "isInputVisible",
                            "isOutputVisible", "id", "inputPriority", "outputPriority"},
                           {QStringLiteral("a"), QStringLiteral("A"), false, true, false, QString(), true, true, 0,
                            0, 1});
        addCombo(db, QStringLiteral("c1"), QStringLiteral("b"), QVariant());
    }
    const std::unique_ptr<Realm> realm = Realm::open(configuration());

    const std::vector<AudioDevice> devices = realm->objects<AudioDevice>();
    ASSERT_EQ(devices.size(), 2u);
    // Fields left unset, such as isOutputVisible, rely on AudioDevice's defaults matching the
    // stored values, since the whole object is compared.
    AudioDevice b;
    b.uid = QStringLiteral("b");
    b.label = QStringLiteral("B");
    b.hasInput = b.hasOutput = b.isConnected = true;
    b.icon = QStringLiteral("mic");
    b.isInputVisible = false;
    b.id = 42;
    b.inputPriority = 5;
    b.outputPriority = 7;
    b.currentAliasUid = QStringLiteral("b-2");
    // b was inserted first, so index 0 checks that objects<>() keeps storage order.
    EXPECT_EQ(devices[0], b); // stored order kept
    EXPECT_EQ(devices[1].uid, QStringLiteral("a"));
    EXPECT_EQ(devices[1].outputPriority, 1);
    EXPECT_EQ(realm->objects<Combo>().at(0).preferredInputUid, QStringLiteral("b"));
}

TEST_F(Migrating, VersionZeroComboTextMovesToItsNewName)
{
    {
        SQLite::Database db = test_files::createFile(path, 0);
        // Version 0 stored the text under the misspelled degbugString column; quotes, a newline
        // and a non-ASCII character check that it is copied verbatim.
        test_files::insert(db, "Combo", {"uuid", "label", "degbugString"},
                           {QStringLiteral("with"), QStringLiteral("W"), QStringLiteral("note 'one'\n✅")});
        test_files::insert(db, "Combo", {"uuid", "label"}, {QStringLiteral("without"), QStringLiteral("O")});
    }
    const std::unique_ptr<Realm> realm = Realm::open(configuration());

    EXPECT_EQ(realm->object<Combo>(QStringLiteral("with"))->debugString, QStringLiteral("note 'one'\n✅"));
    // A combo that never had the old column ends with no debugString at all rather than an empty
    // one.
    EXPECT_FALSE(realm->object<Combo>(QStringLiteral("without"))->debugString.has_value());
}

TEST_F(Migrating, OneVisibilityFlagBecomesBoth)
{
    {
        SQLite::Database db = test_files::createFile(path, 1);
        addDevice(db, 1, QStringLiteral("hidden"), true, true, false);
        addDevice(db, 1, QStringLiteral("shown"), true, true, true);
        // A null old flag counts as shown, as the expected value below states.
        addDevice(db, 1, QStringLiteral("unknown"), true, true, QVariant());
    }
    const std::unique_ptr<Realm> realm = Realm::open(configuration());

    for (const auto& [uid, visible] : {std::pair{"hidden", false}, {"shown", true}, {"unknown", true}}) {
        const AudioDevice d = migrated(realm, uid);
        EXPECT_EQ(d.isInputVisible, visible) << uid;
        EXPECT_EQ(d.isOutputVisible, visible) << uid;
    }
}

// Traced: A is the preferred input of a1 and a2, B of none, C of five combos but C's input is
// hidden. Shown devices rank first by count, so A is 0 and B is 1, and C is 2. The speaker is the
// only output device, so it is 0.
TEST_F(Migrating, PrioritiesRankShownDevicesFirstThenByComboPreference)
{
    {
        SQLite::Database db = test_files::createFile(path, 2);
        // C's input is hidden while its output flag is true even though it has no output.
        addDevice(db, 2, QStringLiteral("C"), true, false, false, true);
        addDevice(db, 2, QStringLiteral("B"), true, false, true);
        addDevice(db, 2, QStringLiteral("speaker"), false, true, true);
        addDevice(db, 2, QStringLiteral("A"), true, false, true);
        addCombo(db, QStringLiteral("a1"), QStringLiteral("A"), QVariant());
        addCombo(db, QStringLiteral("a2"), QStringLiteral("A"), QStringLiteral("speaker"));
        for (int i = 0; i < 5; ++i) addCombo(db, QStringLiteral("c%1").arg(i), QStringLiteral("C"), QVariant());
    }
    const std::unique_ptr<Realm> realm = Realm::open(configuration());

    EXPECT_EQ(migrated(realm, "A").inputPriority, 0);
    EXPECT_EQ(migrated(realm, "B").inputPriority, 1);
    EXPECT_EQ(migrated(realm, "C").inputPriority, 2); // hidden ranks last whatever its count
    EXPECT_EQ(migrated(realm, "speaker").outputPriority, 0);
}

// A direction a device lacks is stored as a new device's would be: unranked and not shown, so
// that it ranks as new the day the device gains it, and no new device counts from it.
TEST_F(Migrating, ADirectionADeviceLacksIsLeftUnrankedAndHidden)
{
    {
        SQLite::Database db = test_files::createFile(path, 2);
        addDevice(db, 2, QStringLiteral("speaker"), false, true, true);
        addDevice(db, 2, QStringLiteral("mic"), true, false, true);
        addDevice(db, 2, QStringLiteral("headset"), true, true, true);
    }
    const std::unique_ptr<Realm> realm = Realm::open(configuration());

    // Each of these ranks 0 or 1 with the headset (equal preferences: random order).
    const AudioDevice speaker = migrated(realm, "speaker");
    // The speaker has no input, so its input is stored as kNoPriority and not shown.
    EXPECT_EQ(speaker.inputPriority, kNoPriority);
    EXPECT_FALSE(speaker.isInputVisible);
    EXPECT_LE(speaker.outputPriority, 1);
    EXPECT_TRUE(speaker.isOutputVisible);
    const AudioDevice mic = migrated(realm, "mic");
    EXPECT_EQ(mic.outputPriority, kNoPriority);
    EXPECT_FALSE(mic.isOutputVisible);
    EXPECT_LE(mic.inputPriority, 1);
    EXPECT_TRUE(mic.isInputVisible);
    const AudioDevice headset = migrated(realm, "headset");
    EXPECT_LE(headset.inputPriority, 1); // ranked in both directions
    EXPECT_LE(headset.outputPriority, 1);
    EXPECT_TRUE(headset.isInputVisible && headset.isOutputVisible);
}

TEST_F(Migrating, EquallyPreferredDevicesEndInRandomOrder)
{
    // One v2 file is built once and copied fresh for each run, so every run migrates the same
    // data.
    const QString original = testsupport::makeTempDir() + QStringLiteral("/v2.realm");
    {
        SQLite::Database db = test_files::createFile(original, 2);
        addDevice(db, 2, QStringLiteral("first"), true, false, true);
        addDevice(db, 2, QStringLiteral("second"), true, false, true);
    }
    std::set<std::int64_t> firstPriorities;
    // Runs until both orders have been seen, up to 40 times. If the order is fair, all 40 runs
    // agree with probability 2 × 2^-40 = 2^-39.
    for (int run = 0; run < 40 && firstPriorities.size() < 2; ++run) {
        // QFile::copy does not overwrite an existing file, so the previous run's migrated file is
        // removed first.
        QFile::remove(path);
        ASSERT_TRUE(QFile::copy(original, path));
        const std::unique_ptr<Realm> realm = Realm::open(configuration());
        const std::int64_t first = migrated(realm, "first").inputPriority;
        // A sum of 1 shows the two devices took ranks 0 and 1 between them.
        EXPECT_EQ(first + migrated(realm, "second").inputPriority, 1);
        firstPriorities.insert(first);
    }
    EXPECT_EQ(firstPriorities, (std::set<std::int64_t>{0, 1}));
}

TEST_F(Migrating, MigrationCutShortByACrashRunsAgainFromTheOldVersion)
{
    const QString original = testsupport::makeTempDir() + QStringLiteral("/v2.realm");
    {
        SQLite::Database db = test_files::createFile(original, 2);
        addDevice(db, 2, QStringLiteral("A"), true, true, false, true);
    }
    // The lambda deletes every device and sets user_version to 4 inside a transaction that is
    // never committed, which leaves a journal next to the copy.
    test_files::copyWithUnfinishedTransaction(original, path, [](SQLite::Database& db) {
        db.exec(R"(DELETE FROM "AudioDevice"; PRAGMA user_version=4)");
    });
    // The journal must exist, or the test would not exercise recovery from an interrupted write.
    ASSERT_TRUE(QFile::exists(path + QStringLiteral("-journal")));

    testsupport::LogCapture capture;
    const std::unique_ptr<Realm> realm = Realm::open(configuration());

    // The first log line shows the rolled-back file was seen as v2 again.
    EXPECT_EQ(capture.messages().value(0), QStringLiteral("Migrating Realm schema from v2 to v4"));
    const AudioDevice a = migrated(realm, "A");
    // A's input was stored hidden and its output shown; a size of 1 shows the deletion was undone.
    EXPECT_FALSE(a.isInputVisible);
    EXPECT_TRUE(a.isOutputVisible);
    EXPECT_EQ(realm->objects<AudioDevice>().size(), 1u);
}

// A migration that fails at any point leaves the file at its old version with its old data.
struct FailingMigration {
    // name labels the case; prepare runs on the old database before the shared rows are added;
    // configure alters the configuration before opening.
    const char* name;
    std::function<void(SQLite::Database&)> prepare;
    std::function<void(RealmConfiguration&)> configure;
    friend void PrintTo(const FailingMigration& c, std::ostream* os) { *os << c.name; }
};

class FailingMigrations : public Migrating, public testing::WithParamInterface<FailingMigration> {};

TEST_P(FailingMigrations, LeaveTheFileAsItWas)
{
    {
        SQLite::Database db = test_files::createFile(path, 2);
        // Runs before the rows below, so a case can replace the table they are written into.
        GetParam().prepare(db);
        addDevice(db, 2, QStringLiteral("A"), true, true, true);
        addCombo(db, QStringLiteral("combo"), QStringLiteral("A"), QVariant());
    }
    // A byte-for-byte snapshot is taken, so any write that survives the failure shows up.
    const QByteArray before = testsupport::readFile(path);
    RealmConfiguration c = configuration();
    GetParam().configure(c);

    EXPECT_THROW(Realm::open(c), RealmError);
    // The file must keep version 2, so the next launch retries the whole migration.
    EXPECT_EQ(test_files::userVersion(path), 2);
    EXPECT_EQ(testsupport::readFile(path), before);
}

INSTANTIATE_TEST_SUITE_P(
    Realm, FailingMigrations,
    testing::Values(
        FailingMigration{"BlockThrowsAfterItsSteps", [](SQLite::Database&) {},
                         [](RealmConfiguration& c) {
                             // Wraps the default block, so every step runs and changes data before
                             // the throw.
                             c.migrationBlock = [block = c.migrationBlock](Migration& m, std::uint64_t v) {
                                 block(m, v);
                                 throw std::runtime_error("interrupted");
                             };
                         }},
        FailingMigration{"BlockWritesAnUnknownProperty", [](SQLite::Database&) {},
                         [](RealmConfiguration& c) {
                             // Writes isVisible, the column name used before version 2, which the
                             // test expects the migration to reject.
                             c.migrationBlock = [](Migration& m, std::uint64_t) {
                                 m.enumerateObjects(QStringLiteral("AudioDevice"),
                                                    [](const MigrationObject&, MigrationObject& device) {
                                                        device.setValue(QStringLiteral("isVisible"), true);
                                                    });
                             };
                         }},
        FailingMigration{"OldRowsBreakTheNewKey",
                         [](SQLite::Database& db) {
                             // An old table without a key constraint holding one UID twice.
                             db.exec(R"(DROP TABLE "AudioDevice"; CREATE TABLE "AudioDevice" ("uid" TEXT, "label" TEXT,
                                        "hasInput" BOOLEAN, "hasOutput" BOOLEAN, "isConnected" BOOLEAN, "icon" TEXT,
                                        "isInputVisible" BOOLEAN, "isOutputVisible" BOOLEAN, "id" INTEGER))");
                             // Together with the insert in the test body, this leaves two rows
                             // with uid A, which the new key cannot accept.
                             addDevice(db, 2, QStringLiteral("A"), true, true, true);
                         },
                         [](RealmConfiguration&) {}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
