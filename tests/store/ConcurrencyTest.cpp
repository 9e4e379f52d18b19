// Several connections meeting one database file, as two processes of the user may: they wait
// for each other's locks, and the file is created or migrated exactly once, whoever is first.

#include "store/Realm.h"
#include "store/RealmService.h"
#include "store/SchemaUpgrade.h"
#include "store/WriteQueue.h"

#include "TestFiles.h"
#include "tests/support/TestSupport.h"

#include <SQLiteCpp/Database.h>

#include <sqlite3.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <functional>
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

// The handle serves the main thread: a write that finds another connection's write lock gives
// up at once as busy and changes nothing, however long the lock is held; reads go on meanwhile,
// and once the lock is free the same write goes through.
TEST_F(SharedFile, AWriteFindingTheWriteLockHeldFailsAsBusyAndGoesThroughOnceItIsFree)
{
    const std::unique_ptr<Realm> realm = Realm::open(countingConfiguration());
    std::promise<void> locked;
    std::promise<void> release;
    std::thread holder([&] {
        SQLite::Database other(path.toStdString(), SQLite::OPEN_READWRITE);
        other.exec("BEGIN IMMEDIATE");
        other.exec("INSERT INTO \"Combo\" (\"uuid\", \"label\") VALUES ('held', 'held')");
        locked.set_value();
        // Released by the test, or after a while should a write wait for it.
        release.get_future().wait_for(std::chrono::seconds(2));
        other.exec("COMMIT");
    });
    locked.get_future().wait();

    const AudioDevice mic = testsupport::makeDevice(QStringLiteral("usb-1"), QStringLiteral("Mic"), true, false);
    bool busy = false;
    try {
        realm->write([&] { realm->add(mic); });
    } catch (const RealmBusyError&) {
        busy = true;
    } catch (const RealmError&) {
    }
    EXPECT_TRUE(busy) << "the write waited for the lock, or failed otherwise";
    EXPECT_FALSE(realm->object<AudioDevice>(QStringLiteral("usb-1")));
    EXPECT_FALSE(realm->object<Combo>(QStringLiteral("held")));

    release.set_value();
    holder.join();
    EXPECT_NO_THROW(realm->write([&] { realm->add(mic); }));
    EXPECT_TRUE(realm->object<AudioDevice>(QStringLiteral("usb-1")));
    EXPECT_TRUE(realm->object<Combo>(QStringLiteral("held")));
}

// A start while another program holds the write lock of a file that needs no change: the
// opening goes on without the lock, and only the writes find it held.
TEST_F(SharedFile, AFileNeedingNoChangeOpensWhileAnotherConnectionHoldsItsWriteLock)
{
    Realm::open(countingConfiguration()).reset();
    testsupport::WriteLockHolder holder(path);
    ASSERT_TRUE(holder.holds());

    std::unique_ptr<Realm> realm;
    try {
        realm = Realm::open(countingConfiguration());
    } catch (const RealmError& error) {
        FAIL() << error.what();
    }
    const AudioDevice mic = testsupport::makeDevice(QStringLiteral("usb-1"), QStringLiteral("Mic"), true, false);
    EXPECT_THROW(realm->write([&] { realm->add(mic); }), RealmBusyError);
    holder.release();
    EXPECT_NO_THROW(realm->write([&] { realm->add(mic); }));
    EXPECT_EQ(blockRuns, 0);
}

// A file another connection holds exclusively (a backup tool's locking mode): the opening
// says it is held, which its caller may wait out, and not that the file is bad; whether the
// file is new, current or older, nothing is changed, and it opens once the holder is gone.
struct ExclusiveHoldCase {
    const char* name;
    std::function<void(const QString& path)> make;
    friend void PrintTo(const ExclusiveHoldCase& c, std::ostream* os) { *os << c.name; }
};

class ExclusivelyHeldFile : public testing::TestWithParam<ExclusiveHoldCase> {
protected:
    void SetUp() override { testsupport::ensureCoreApplication(); }
    QString path = testsupport::makeTempDir() + QStringLiteral("/default.realm");
    std::atomic<int> blockRuns = 0;
};

TEST_P(ExclusivelyHeldFile, FailsAsHeldWithoutChangingItAndOpensOnceFree)
{
    GetParam().make(path);
    auto holder = std::make_unique<SQLite::Database>(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    holder->exec("PRAGMA locking_mode=EXCLUSIVE");
    holder->exec("BEGIN EXCLUSIVE");
    holder->exec("SELECT count(*) FROM sqlite_master");
    const QByteArray before = testsupport::readFile(path);

    EXPECT_THROW(Realm::open(test_files::countingConfiguration(path, blockRuns), std::chrono::milliseconds(20)),
                 RealmBusyError);
    EXPECT_EQ(testsupport::readFile(path), before);
    EXPECT_EQ(blockRuns, 0);

    holder.reset();
    std::unique_ptr<Realm> realm;
    ASSERT_NO_THROW(realm = Realm::open(test_files::countingConfiguration(path, blockRuns), std::chrono::milliseconds(20)));
    EXPECT_EQ(test_files::userVersion(path), 4);
}

INSTANTIATE_TEST_SUITE_P(
    SharedFile, ExclusivelyHeldFile,
    testing::Values(ExclusiveHoldCase{"Current", [](const QString& path) { test_files::makeCurrentFile(path, 2); }},
                    ExclusiveHoldCase{"VersionOne", [](const QString& path) { test_files::makeVersionOneFile(path); }}),
    [](const auto& info) { return std::string(info.param.name); });

// A damaged file is no held one: it is refused as before, however short the opening waits.
TEST_F(SharedFile, ADamagedFileIsRefusedAsSuchNotAsHeld)
{
    test_files::makeCurrentFile(path, 50);
    const QByteArray whole = testsupport::readFile(path);
    ASSERT_TRUE(testsupport::writeFile(path, whole.left(whole.size() / 2)));
    try {
        Realm::open(countingConfiguration(), std::chrono::milliseconds(20));
        FAIL() << "the damaged file opened";
    } catch (const RealmBusyError& error) {
        FAIL() << "taken as held: " << error.what();
    } catch (const RealmError&) {
    }
}

// Writes while the lock is held: kept in the order they were made and written once
// it is free; one that then fails for another reason is reported and does not stop the rest.
TEST_F(SharedFile, UserWritesMadeWhileTheLockIsHeldAreWrittenInOrderOnceItIsFree)
{
    const std::unique_ptr<Realm> realm = Realm::open(countingConfiguration());
    realm->write([&] { realm->add(testsupport::makeDevice(QStringLiteral("usb-1"), QStringLiteral("Mic"), true, false)); });
    std::promise<void> locked;
    std::promise<void> release;
    std::thread holder([&] {
        SQLite::Database other(path.toStdString(), SQLite::OPEN_READWRITE);
        other.exec("BEGIN IMMEDIATE");
        locked.set_value();
        release.get_future().wait();
        other.exec("COMMIT");
    });
    locked.get_future().wait();

    testsupport::LogCapture capture;
    QStringList events;
    const auto setPriority = [&](std::int64_t priority) {
        return [&realm, priority] {
            AudioDevice mic = *realm->object<AudioDevice>(QStringLiteral("usb-1"));
            mic.inputPriority = priority;
            realm->update(mic);
        };
    };
    const auto note = [&events](const char* text) { return [&events, text] { events << QString::fromLatin1(text); }; };
    realm->writeQueue().write({setPriority(5), {}, note("first written")});
    realm->writeQueue().write({[] { throw RealmError("refused"); },
                               [&events](const RealmError& error) { events << QStringLiteral("failed: ") + error.localizedDescription(); },
                               note("never written")});
    realm->writeQueue().write({setPriority(7), {}, note("third written")});
    testsupport::spinEventLoop(500); // retries while the lock is held
    EXPECT_TRUE(events.isEmpty());
    EXPECT_EQ(realm->object<AudioDevice>(QStringLiteral("usb-1"))->inputPriority, kNoPriority);

    release.set_value();
    holder.join();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !realm->writeQueue().isHolding(); }, 10'000));
    EXPECT_EQ(events, (QStringList{QStringLiteral("first written"), QStringLiteral("failed: refused"), QStringLiteral("third written")}));
    EXPECT_EQ(realm->object<AudioDevice>(QStringLiteral("usb-1"))->inputPriority, 7);
    const QStringList messages = capture.messages();
    EXPECT_EQ(messages.filter(QStringLiteral("⏳ Database held by another program")).size(), 1) << messages.join('\n').toStdString();
    EXPECT_EQ(messages.filter(QStringLiteral("💾 Database free again; the update written")).size(), 1);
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
