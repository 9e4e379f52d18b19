/*
 * Tests how Realm::open treats the file at a configured path: a missing or empty file is created
 * at schema version 4, a current file opens as is, and damaged, newer, unwritable or non-regular
 * files are refused with RealmError and left untouched. Each test gets the Opening fixture's fresh
 * temporary path and a configuration from test_files::countingConfiguration that is given
 * blockRuns, so a test can check that no migration block ran. Parameterized suites pair a named
 * case that prepares the path with checks shared across the suite. The last test checks the handle
 * RealmService::shared hands out and the default configuration it leaves behind.
 */
#include "store/Log.h"
#include "store/Realm.h"
#include "store/RealmService.h"
#include "store/SqlText.h"

#include "TestFiles.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

namespace {

class Opening : public testing::Test {
protected:
    void SetUp() override
    {
        testsupport::ensureCoreApplication();
        path = testsupport::makeTempDir() + QStringLiteral("/default.realm");
    }

    // Built anew on each call from the current path, so a test that changes path before opening
    // gets the new one.
    RealmConfiguration countingConfiguration() { return test_files::countingConfiguration(path, blockRuns); }

    QString path;
    std::atomic<int> blockRuns = 0;
};

TEST_F(Opening, NewFileIsCreatedAtVersionFourWithoutMigrating)
{
    testsupport::LogCapture capture;
    // A path with no file: the checks below show open creates it at version 4 with three empty
    // tables, runs no migration and logs nothing.
    const std::unique_ptr<Realm> realm = Realm::open(countingConfiguration());

    EXPECT_EQ(test_files::userVersion(path), 4);
    EXPECT_EQ(blockRuns, 0);
    EXPECT_TRUE(realm->objects<AudioDevice>().empty());
    EXPECT_TRUE(realm->objects<MergedUidMapping>().empty());
    EXPECT_TRUE(realm->objects<Combo>().empty());
    EXPECT_TRUE(capture.messages().isEmpty());
}

TEST_F(Opening, VersionFourFileOpensWithoutTheBlock)
{
    // The returned unique_ptr is a temporary destroyed at the end of this statement, so the first
    // handle is gone before the second open reads the version-4 file it wrote.
    Realm::open(countingConfiguration())->write([] {});
    const std::unique_ptr<Realm> again = Realm::open(countingConfiguration());
    EXPECT_EQ(blockRuns, 0);
    EXPECT_EQ(test_files::userVersion(path), 4);
}

// The cycle asks for the connected devices out of every device ever seen; whatever the file
// went through, the query is answered from an index instead of a scan of the table.
struct IndexedFile {
    const char* name;
    std::function<void(const QString& path, const RealmConfiguration&)> make;
    friend void PrintTo(const IndexedFile& c, std::ostream* os) { *os << c.name; }
};

class ConnectedIndex : public Opening, public testing::WithParamInterface<IndexedFile> {
protected:
    // SQLite's plan for the store's own query of the connected devices, as the store binds it.
    static std::string planOfConnectedQuery(Realm& realm)
    {
        // Builds the same WHERE query the store uses for isConnected and asks SQLite for its plan
        // instead of its rows.
        const TableInfo& table = schemaOf<AudioDevice>().table;
        const std::string sql = "EXPLAIN QUERY PLAN " + sql_text::selectWhere(table, *table.find(QStringLiteral("isConnected")));
        sqlite3_stmt* statement = nullptr;
        // EXPECT rather than ASSERT, since gtest's fatal assertions need a void function; if
        // preparing fails, statement stays null, sqlite3_step returns no row and the empty plan
        // then fails the index check.
        EXPECT_EQ(sqlite3_prepare_v2(realm.connection(), sql.c_str(), -1, &statement, nullptr), SQLITE_OK);
        // Binds 1 to the first parameter, asking for connected devices.
        sqlite3_bind_int(statement, 1, 1);
        std::string plan;
        while (sqlite3_step(statement) == SQLITE_ROW)
            plan += reinterpret_cast<const char*>(sqlite3_column_text(statement, 3)) + std::string("\n");
        sqlite3_finalize(statement);
        return plan;
    }
};

TEST_P(ConnectedIndex, TheConnectedDevicesAreReadThroughAnIndex)
{
    GetParam().make(path, countingConfiguration());
    const std::unique_ptr<Realm> realm = Realm::open(countingConfiguration());
    const std::string plan = planOfConnectedQuery(*realm);
    EXPECT_NE(plan.find("USING INDEX"), std::string::npos) << plan;
    EXPECT_EQ(plan.find("SCAN"), std::string::npos) << plan;
}

// New leaves the path empty for open to create; Migrated starts from a version-one file;
// WithoutTheIndex opens once and drops the index, so the test's own open must bring it back.
INSTANTIATE_TEST_SUITE_P(
    Files, ConnectedIndex,
    testing::Values(IndexedFile{"New", [](const QString&, const RealmConfiguration&) {}},
                    IndexedFile{"Migrated", [](const QString& path, const RealmConfiguration&) { test_files::makeVersionOneFile(path); }},
                    // A version-4 file written by a release that made no index.
                    IndexedFile{"WithoutTheIndex",
                                [](const QString&, const RealmConfiguration& configuration) {
                                    const std::unique_ptr<Realm> older = Realm::open(configuration);
                                    // ASSERT works here because the lambda returns void; the older
                                    // handle is destroyed when the lambda returns, before the test
                                    // opens the file again.
                                    ASSERT_EQ(sqlite3_exec(older->connection(), "DROP INDEX IF EXISTS \"AudioDevice_connected\"",
                                                           nullptr, nullptr, nullptr),
                                              SQLITE_OK);
                                }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Opening, EmptyFileLeftByAnUnfinishedCreationIsCreatedAfresh)
{
    // The temporary QFile creates a zero-byte file and closes it when destroyed at the end of the
    // statement.
    QFile(path).open(QIODevice::WriteOnly);
    const std::unique_ptr<Realm> realm = Realm::open(countingConfiguration());
    EXPECT_EQ(test_files::userVersion(path), 4);
    EXPECT_EQ(blockRuns, 0);
}

TEST_F(Opening, CreationCutShortByACrashIsCreatedAfresh)
{
    // copyWithUnfinishedTransaction takes this empty file and the block's statements; the ASSERT
    // below confirms the result is not zero bytes, so this case differs from the empty-file test
    // above.
    const QString empty = testsupport::makeTempDir() + QStringLiteral("/empty.realm");
    ASSERT_TRUE(testsupport::writeFile(empty, {}));
    test_files::copyWithUnfinishedTransaction(empty, path, [](SQLite::Database& db) {
        // The block creates a one-column AudioDevice table and stamps version 4; the checks below
        // expect open to give empty tables and log nothing instead of keeping them.
        db.exec(R"(CREATE TABLE "AudioDevice" ("uid" TEXT); PRAGMA user_version=4)");
    });
    ASSERT_GT(QFileInfo(path).size(), 0);

    testsupport::LogCapture capture;
    const std::unique_ptr<Realm> realm = Realm::open(countingConfiguration());

    EXPECT_EQ(test_files::userVersion(path), 4);
    EXPECT_EQ(blockRuns, 0);
    EXPECT_TRUE(capture.messages().isEmpty());
    EXPECT_TRUE(realm->objects<AudioDevice>().empty());
}

TEST_F(Opening, FileThatCannotBeWrittenIsRefused)
{
    test_files::makeCurrentFile(path, 3);
    // In the mode the application leaves it, so that opening needs no write to the file.
    SQLite::Database(path.toStdString(), SQLite::OPEN_READWRITE).execAndGet("PRAGMA journal_mode=WAL");
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    const QByteArray before = testsupport::readFile(path);

    // Declared const and kept until the test ends, so it is in force during the open below.
    const testsupport::HonourFilePermissions asForAnyUser;
    EXPECT_THROW(Realm::open(countingConfiguration()), RealmError);
    EXPECT_EQ(testsupport::readFile(path), before);
}

// Files this build must refuse: the open throws and the file keeps every byte.
struct RefusedFile {
    const char* name;
    std::function<void(const QString& path)> make;
    friend void PrintTo(const RefusedFile& c, std::ostream* os) { *os << c.name; }
};

// Four refused files: a user_version above 4, a file cut in half, random bytes, and a current file
// missing its Combo table.
const RefusedFile kRefusedFiles[] = {
    {"NewerVersion",
     [](const QString& path) {
         test_files::makeCurrentFile(path, 200);
         SQLite::Database(path.toStdString(), SQLite::OPEN_READWRITE).exec("PRAGMA user_version=5");
     }},
    {"Truncated",
     [](const QString& path) {
         test_files::makeCurrentFile(path, 200);
         const QByteArray whole = testsupport::readFile(path);
         testsupport::writeFile(path, whole.left(whole.size() / 2));
     }},
    {"RandomBytes",
     [](const QString& path) {
         QByteArray bytes(8192, Qt::Uninitialized);
         // fillRange counts quint32 words, so 8192 / 4 = 2048 words fill every byte of the buffer.
         QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
         testsupport::writeFile(path, bytes);
     }},
    {"MissingTable",
     [](const QString& path) {
         test_files::makeCurrentFile(path, 200);
         SQLite::Database(path.toStdString(), SQLite::OPEN_READWRITE).exec("DROP TABLE \"Combo\"");
     }},
};

class RefusedFiles : public Opening, public testing::WithParamInterface<RefusedFile> {};

TEST_P(RefusedFiles, AreNeitherOpenedNorChanged)
{
    GetParam().make(path);
    const QByteArray before = testsupport::readFile(path);
    // An empty file would be created afresh rather than refused, so each case must leave bytes
    // behind.
    ASSERT_FALSE(before.isEmpty());

    EXPECT_THROW(Realm::open(countingConfiguration()), RealmError);
    EXPECT_EQ(testsupport::readFile(path), before);
    // The block never ran, so each refusal comes before any migration.
    EXPECT_EQ(blockRuns, 0);
}

INSTANTIATE_TEST_SUITE_P(Realm, RefusedFiles, testing::ValuesIn(kRefusedFiles),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Opening, UnreadableFileIsRefused)
{
    ASSERT_TRUE(QDir().mkpath(path)); // a folder where the file should be
    EXPECT_THROW(Realm::open(countingConfiguration()), RealmError);
    EXPECT_TRUE(QFileInfo(path).isDir());
}

// Paths that are not a regular file: refused before SQLite opens them (it would create a
// journal beside the target), with a message naming the path and what is wrong with it.
struct NotAFile {
    const char* name;
    std::function<void(const QString& path, const QString& folder)> make;
    const char* reason;
    friend void PrintTo(const NotAFile& c, std::ostream* os) { *os << c.name; }
};

// Reasons are matched as substrings; the link cases give only the tail because the target path
// begins with the temporary folder.
const NotAFile kNotAFile[] = {
    {"Folder", [](const QString& path, const QString&) { QDir().mkpath(path); }, "it is a folder, not a regular file"},
    {"LinkToDevNull", [](const QString& path, const QString&) { QFile::link(QStringLiteral("/dev/null"), path); },
     "it is a link to '/dev/null', which is a character device, not a regular file"},
    {"LinkToFolder",
     [](const QString& path, const QString& folder) {
         QDir().mkpath(folder + QStringLiteral("/elsewhere"));
         QFile::link(folder + QStringLiteral("/elsewhere"), path);
     },
     "/elsewhere', which is a folder, not a regular file"},
    {"LinkToNothing",
     [](const QString& path, const QString& folder) { QFile::link(folder + QStringLiteral("/gone.realm"), path); },
     "/gone.realm', which cannot be reached"},
    {"NamedPipe", [](const QString& path, const QString&) { ::mkfifo(QFile::encodeName(path).constData(), 0600); },
     "it is a named pipe, not a regular file"},
};

class NotAFileTest : public Opening, public testing::WithParamInterface<NotAFile> {};

TEST_P(NotAFileTest, IsRefusedWithThePathAndWhatIsWrong)
{
    const QString folder = QFileInfo(path).absolutePath();
    GetParam().make(path, folder);
    // System in the filter also lists pipes and broken links, so a journal or any other entry left
    // beside the target shows up as a change.
    const QStringList before = QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    // Records whether /dev/null-journal existed beforehand, so only one made by this open counts.
    const bool devNullJournal = QFileInfo::exists(QStringLiteral("/dev/null-journal"));
    try {
        Realm::open(countingConfiguration());
        FAIL() << "opened";
    } catch (const RealmError& error) {
        const QString message = error.localizedDescription();
        EXPECT_TRUE(message.startsWith(QStringLiteral("Unable to open the database at path '") + path + QStringLiteral("': ")))
            << message.toStdString();
        EXPECT_TRUE(message.contains(QString::fromUtf8(GetParam().reason))) << message.toStdString();
    }
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot), before);
    EXPECT_EQ(QFileInfo::exists(QStringLiteral("/dev/null-journal")), devNullJournal);
}

INSTANTIATE_TEST_SUITE_P(Realm, NotAFileTest, testing::ValuesIn(kNotAFile),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Opening, AFileInAMissingFolderIsRefusedNamingThePathAndTheFolder)
{
    // The path sits in a missing subfolder of the temporary folder; the message must name both the
    // file and that folder, and afterwards the folder must still not exist.
    const QString missing = QFileInfo(path).absolutePath() + QStringLiteral("/missing");
    path = missing + QStringLiteral("/default.realm");
    try {
        Realm::open(countingConfiguration());
        FAIL() << "opened";
    } catch (const RealmError& error) {
        EXPECT_EQ(error.localizedDescription(),
                  QStringLiteral("Unable to open the database at path '%1': its folder '%2' does not exist and could not "
                                 "be created")
                      .arg(path, missing));
    }
    EXPECT_FALSE(QFileInfo::exists(missing));
}

TEST(RealmServiceHandle, IsOpenedOnceBesideTheLogAndMadeTheDefault)
{
    testsupport::ensureCoreApplication();
    // Two calls to shared().realm() must give the same object, so the file is opened once.
    Realm& first = RealmService::shared().realm();
    Realm& second = RealmService::shared().realm();

    EXPECT_EQ(&first, &second);
    // The database sits in the same folder as the log file, and the default configuration keeps
    // its path, version 4 and a migration block.
    const QString folder = QFileInfo(logFileURL().toLocalFile()).absolutePath();
    EXPECT_EQ(first.configuration().fileURL, folder + QStringLiteral("/default.realm"));
    EXPECT_EQ(Realm::defaultConfiguration().fileURL, first.configuration().fileURL);
    EXPECT_EQ(Realm::defaultConfiguration().schemaVersion, 4u);
    EXPECT_TRUE(Realm::defaultConfiguration().migrationBlock);
}

} // namespace
