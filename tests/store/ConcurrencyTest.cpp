// Several connections meeting one database file, as two processes of the user may: they wait
// for each other's locks, and the file is created or migrated exactly once, whoever is first.

#include "store/Realm.h"
#include "store/RealmService.h"
#include "store/SchemaUpgrade.h"

#include "TestFiles.h"
#include "tests/support/TestSupport.h"

#include <SQLiteCpp/Database.h>

#include <sqlite3.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr int kOpenings = 6;

class SharedFile : public testing::Test {
protected:
    void SetUp() override
    {
        testsupport::ensureCoreApplication();
        path = testsupport::makeTempDir() + QStringLiteral("/default.realm");
    }

    RealmConfiguration countingConfiguration() { return test_files::countingConfiguration(path, blockRuns); }

    // Opens the file from several threads released at the same moment; the error texts of
    // the openings that failed.
    std::vector<std::string> openAllAtOnce()
    {
        const RealmConfiguration configuration = countingConfiguration();
        std::barrier start(kOpenings);
        std::vector<std::future<std::string>> results;
        for (int i = 0; i < kOpenings; ++i)
            results.push_back(std::async(std::launch::async, [&] {
                start.arrive_and_wait();
                try {
                    Realm::open(configuration);
                    return std::string();
                } catch (const RealmError& error) {
                    return std::string(error.what());
                }
            }));
        std::vector<std::string> failures;
        for (auto& result : results)
            if (std::string failure = result.get(); !failure.empty()) failures.push_back(failure);
        return failures;
    }

    AudioDevice device(const QString& uid)
    {
        RealmConfiguration c = countingConfiguration();
        return *Realm::open(c)->object<AudioDevice>(uid);
    }

    QString path;
    std::atomic<int> blockRuns = 0;
};

TEST_F(SharedFile, OpeningsAtTheSameMomentCreateANewFileOnce)
{
    testsupport::LogCapture capture;
    EXPECT_EQ(openAllAtOnce(), std::vector<std::string>{});
    EXPECT_EQ(test_files::userVersion(path), 4);
    EXPECT_EQ(blockRuns, 0);
}

TEST_F(SharedFile, OpeningsAtTheSameMomentMigrateAnOlderFileOnce)
{
    test_files::makeVersionOneFile(path);
    testsupport::LogCapture capture;
    EXPECT_EQ(openAllAtOnce(), std::vector<std::string>{});

    EXPECT_EQ(blockRuns, 1);
    EXPECT_EQ(capture.messages().count(QStringLiteral("Migrating Realm schema from v1 to v4")), 1);
    const AudioDevice hidden = device(QStringLiteral("usb-c"));
    EXPECT_FALSE(hidden.isOutputVisible);
    EXPECT_EQ(hidden.outputPriority, 2);
}

// The opening read version 1 before another connection migrated the file, and then waited
// for the write lock: what it does is decided by the version it finds under that lock.
TEST_F(SharedFile, AnOpeningThatWaitedWhileAnotherMigratedDoesNotMigrateAgain)
{
    test_files::makeVersionOneFile(path);
    SQLite::Database late(path.toStdString(), SQLite::OPEN_READWRITE);
    ASSERT_EQ(late.execAndGet("PRAGMA user_version").getInt64(), 1);

    Realm::open(countingConfiguration()).reset();
    ASSERT_EQ(blockRuns, 1);
    const AudioDevice migrated = device(QStringLiteral("usb-a"));

    bringSchemaUpToDate(late, countingConfiguration());
    EXPECT_EQ(blockRuns, 1);
    EXPECT_EQ(device(QStringLiteral("usb-a")).outputPriority, migrated.outputPriority);
    EXPECT_FALSE(device(QStringLiteral("usb-c")).isOutputVisible);
}

TEST_F(SharedFile, AWriteWaitsForTheWriteLockAnotherConnectionHolds)
{
    const std::unique_ptr<Realm> realm = Realm::open(countingConfiguration());
    std::promise<void> locked;
    std::thread holder([&] {
        SQLite::Database other(path.toStdString(), SQLite::OPEN_READWRITE);
        other.exec("BEGIN IMMEDIATE");
        other.exec("INSERT INTO \"Combo\" (\"uuid\", \"label\") VALUES ('held', 'held')");
        locked.set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the lock is held this long
        other.exec("COMMIT");
    });
    locked.get_future().wait();

    const AudioDevice mic = testsupport::makeDevice(QStringLiteral("usb-1"), QStringLiteral("Mic"), true, false);
    EXPECT_NO_THROW(realm->write([&] { realm->add(mic); }));
    holder.join();
    EXPECT_TRUE(realm->object<AudioDevice>(QStringLiteral("usb-1")));
    EXPECT_TRUE(realm->object<Combo>(QStringLiteral("held")));
}

// The queries of one read see the file as it was when the first of them ran, whatever another
// connection commits meanwhile; the next read sees the commit.
TEST_F(SharedFile, AReadSeesOneStateWhileAnotherConnectionCommits)
{
    const std::unique_ptr<Realm> reader = Realm::open(countingConfiguration());
    const std::unique_ptr<Realm> writer = Realm::open(countingConfiguration());
    const QString uid = QStringLiteral("usb-1");
    bool seenBefore = true;
    bool seenAfterTheCommit = true;
    reader->read([&] {
        seenBefore = reader->object<AudioDevice>(uid).has_value();
        writer->write([&] { writer->add(testsupport::makeDevice(uid, QStringLiteral("Mic"), true, false)); });
        seenAfterTheCommit = reader->object<AudioDevice>(uid).has_value();
    });

    EXPECT_FALSE(seenBefore);
    EXPECT_FALSE(seenAfterTheCommit);
    EXPECT_TRUE(reader->object<AudioDevice>(uid).has_value());
    EXPECT_NO_THROW(reader->write([&] { reader->remove(*reader->object<AudioDevice>(uid)); })); // the read has ended
}

TEST_F(SharedFile, AUsersWriteIsCommittedWithFullSyncAndTheCycleKeepsNormal)
{
    const std::unique_ptr<Realm> realm = Realm::open(countingConfiguration());
    const auto level = [&] {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(realm->connection(), "PRAGMA synchronous", -1, &statement, nullptr);
        sqlite3_step(statement);
        const int value = sqlite3_column_int(statement, 0);
        sqlite3_finalize(statement);
        return value;
    };
    constexpr int kNormal = 1;
    constexpr int kFull = 2;
    int seenInside = -1;
    realm->write([&] { seenInside = level(); }, Durability::full);
    EXPECT_EQ(seenInside, kFull);
    EXPECT_EQ(level(), kNormal);
    realm->write([&] { seenInside = level(); });
    EXPECT_EQ(seenInside, kNormal);
    EXPECT_THROW(realm->write([] { throw RealmError("refused"); }, Durability::full), RealmError);
    EXPECT_EQ(level(), kNormal);
}

} // namespace
