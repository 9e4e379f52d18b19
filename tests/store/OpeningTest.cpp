#include "store/Log.h"
#include "store/Realm.h"
#include "store/RealmService.h"

#include "TestFiles.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace {

class Opening : public testing::Test {
protected:
    void SetUp() override
    {
        testsupport::ensureCoreApplication();
        path = testsupport::makeTempDir() + QStringLiteral("/default.realm");
    }

    // The application's configuration on this test's file, counting the block's runs.
    RealmConfiguration countingConfiguration()
    {
        RealmConfiguration c = defaultRealmConfiguration();
        c.fileURL = path;
        c.migrationBlock = [this, block = c.migrationBlock](Migration& m, std::uint64_t v) {
            ++blockRuns;
            block(m, v);
        };
        return c;
    }

    QString path;
    int blockRuns = 0;
};

TEST_F(Opening, NewFileIsCreatedAtVersionFourWithoutMigrating)
{
    testsupport::LogCapture capture;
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
    Realm::open(countingConfiguration())->write([] {});
    const std::unique_ptr<Realm> again = Realm::open(countingConfiguration());
    EXPECT_EQ(blockRuns, 0);
    EXPECT_EQ(test_files::userVersion(path), 4);
}

TEST_F(Opening, EmptyFileLeftByAnUnfinishedCreationIsCreatedAfresh)
{
    QFile(path).open(QIODevice::WriteOnly);
    const std::unique_ptr<Realm> realm = Realm::open(countingConfiguration());
    EXPECT_EQ(test_files::userVersion(path), 4);
    EXPECT_EQ(blockRuns, 0);
}

TEST_F(Opening, CreationCutShortByACrashIsCreatedAfresh)
{
    const QString empty = testsupport::makeTempDir() + QStringLiteral("/empty.realm");
    ASSERT_TRUE(testsupport::writeFile(empty, {}));
    test_files::copyWithUnfinishedTransaction(empty, path, [](SQLite::Database& db) {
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
    ASSERT_FALSE(before.isEmpty());

    EXPECT_THROW(Realm::open(countingConfiguration()), RealmError);
    EXPECT_EQ(testsupport::readFile(path), before);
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

TEST(RealmServiceHandle, IsOpenedOnceBesideTheLogAndMadeTheDefault)
{
    testsupport::ensureCoreApplication();
    Realm& first = RealmService::shared().realm();
    Realm& second = RealmService::shared().realm();

    EXPECT_EQ(&first, &second);
    const QString folder = QFileInfo(logFileURL().toLocalFile()).absolutePath();
    EXPECT_EQ(first.configuration().fileURL, folder + QStringLiteral("/default.realm"));
    EXPECT_EQ(Realm::defaultConfiguration().fileURL, first.configuration().fileURL);
    EXPECT_EQ(Realm::defaultConfiguration().schemaVersion, 4u);
    EXPECT_TRUE(Realm::defaultConfiguration().migrationBlock);
}

} // namespace
