// The one queue every database write goes through: order, a held database, failures, and the
// user's changes that outlive a quit.
#include "store/KeptChangesFile.h"
#include "store/WriteQueue.h"

#include "tests/store/StoreFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace {

class WriteQueueTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        // Output A 0, B 1, C 2; A and C have input too (C 0, A 1).
        store(makeDevice("a", "Desk Speakers", true, true, 1, 0), makeDevice("b", "HDMI", false, true, kNoPriority, 1),
              makeDevice("c", "Headset", true, true, 0, 2));
    }

    WriteQueue& queue() { return realm->writeQueue(); }

    AudioDevice stored(const QString& uid) const { return *realm->object<AudioDevice>(uid); }

    QStringList outputOrder(const std::vector<AudioDevice>& records) const
    {
        std::vector<AudioDevice> sorted = records;
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const AudioDevice& x, const AudioDevice& y) { return x.outputPriority < y.outputPriority; });
        QStringList uids;
        for (const AudioDevice& d : sorted) uids << d.uid;
        return uids;
    }

    // A user's write that notes how it ended.
    WriteQueue::UserWrite noted(UserChange change, const QString& name)
    {
        return {.change = std::move(change),
                .written = [this, name] { events << name + QStringLiteral(" written"); },
                .failed = [this, name](const RealmError&, bool startsStreak) {
                    events << name + (startsStreak ? QStringLiteral(" failed, told") : QStringLiteral(" failed"));
                }};
    }

    void failDeviceUpdates()
    {
        const char* sql =
            "CREATE TEMP TRIGGER fail_device_update BEFORE UPDATE ON AudioDevice BEGIN SELECT RAISE(ABORT, 'disk says no'); END;";
        ASSERT_EQ(sqlite3_exec(realm->connection(), sql, nullptr, nullptr, nullptr), SQLITE_OK);
    }
    void mendDeviceUpdates()
    {
        ASSERT_EQ(sqlite3_exec(realm->connection(), "DROP TRIGGER fail_device_update;", nullptr, nullptr, nullptr), SQLITE_OK);
    }

    QStringList events;
};

// The cycle's writes and the user's wait in one line, in the order they were made; the views see
// the user's changes from the moment they were made; one reselection follows the whole run.
TEST_F(WriteQueueTest, HeldWritesLandInTheOrderTheyWereMadeAndOneFollowUpComesAfter)
{
    testsupport::LogCapture capture;
    testsupport::WriteLockHolder other(path);
    ASSERT_TRUE(other.holds());
    int followUps = 0;

    EXPECT_EQ(queue().write(noted(UserChange::order(false, {"c", "a", "b"}), "reorder")), WriteQueue::Outcome::held);
    queue().afterDrain([&] { ++followUps; });
    queue().write({.block = [this] { events << QStringLiteral("cycle sees c at ") + QString::number(stored("c").outputPriority); },
                   .failed = {},
                   .written = [this] { events << QStringLiteral("cycle written"); }});
    queue().write(noted(UserChange::visibility(false, "b", false), "switch"));
    queue().write(noted(UserChange::order(false, {"b", "c", "a"}), "second reorder"));
    queue().afterDrain([&] { ++followUps; });

    EXPECT_EQ(stored("c").outputPriority, 2);
    const std::vector<AudioDevice> shown = queue().withPendingChanges(realm->objects<AudioDevice>());
    EXPECT_EQ(outputOrder(shown), (QStringList{"b", "c", "a"}));
    EXPECT_FALSE(std::find_if(shown.begin(), shown.end(), [](const AudioDevice& d) { return d.uid == "b"; })->isOutputVisible);
    EXPECT_EQ(queue().pendingChanges().size(), 3u);

    other.release();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !queue().isHolding(); }, 30'000));
    EXPECT_EQ(events, (QStringList{"reorder written", "cycle sees c at 0", "cycle written", "switch written",
                                   "second reorder written"}));
    EXPECT_EQ(followUps, 1);
    EXPECT_EQ(outputOrder(realm->objects<AudioDevice>()), (QStringList{"b", "c", "a"}));
    EXPECT_FALSE(stored("b").isOutputVisible);
    const QStringList messages = capture.messages();
    EXPECT_EQ(messages.filter(QStringLiteral("⏳ Database held by another program")).size(), 1);
    EXPECT_EQ(messages.filter(QStringLiteral("💾 Database free again; the user's changes written after")).size(), 1);
}

// A forget made while a reorder waits goes behind it: nothing fails, and the numbering closes.
TEST_F(WriteQueueTest, AForgetMadeWhileAReorderIsHeldWaitsBehindIt)
{
    testsupport::WriteLockHolder other(path);
    ASSERT_TRUE(other.holds());
    queue().write(noted(UserChange::order(false, {"c", "b", "a"}), "reorder"));
    queue().write(noted(UserChange::forget({"b"}), "forget"));
    EXPECT_EQ(outputOrder(queue().withPendingChanges(realm->objects<AudioDevice>())), (QStringList{"c", "a"}));

    other.release();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !queue().isHolding(); }, 30'000));
    EXPECT_EQ(events, (QStringList{"reorder written", "forget written"}));
    EXPECT_FALSE(realm->object<AudioDevice>("b"));
    EXPECT_EQ(stored("c").outputPriority, 0);
    EXPECT_EQ(stored("a").outputPriority, 1);
}

// A user's write that fails for another reason than a held database (a full disk, an I/O error)
// is never dropped unsaid: its callback runs, and the first of a run of failures is the one the
// user is told; a write that gets through ends the run.
TEST_F(WriteQueueTest, AFailedUserWriteIsReportedAndToldOncePerRunOfFailures)
{
    struct Case {
        const char* name;
        bool heldFirst;
    };
    for (const Case c : {Case{"fails at once", false}, Case{"fails once the held database is free", true}}) {
        SCOPED_TRACE(c.name);
        events.clear();
        std::optional<testsupport::WriteLockHolder> other;
        if (c.heldFirst) other.emplace(path);
        failDeviceUpdates();
        queue().write(noted(UserChange::visibility(false, "a", false), "first"));
        queue().write(noted(UserChange::visibility(false, "c", false), "second"));
        other.reset();
        ASSERT_TRUE(testsupport::waitUntil([&] { return !queue().isHolding(); }, 30'000));
        mendDeviceUpdates();
        queue().write(noted(UserChange::visibility(true, "a", false), "third"));
        failDeviceUpdates();
        queue().write(noted(UserChange::visibility(false, "a", false), "fourth"));
        mendDeviceUpdates();

        EXPECT_EQ(events, (QStringList{"first failed, told", "second failed", "third written", "fourth failed, told"}));
        EXPECT_TRUE(stored("a").isOutputVisible);
        EXPECT_TRUE(stored("c").isOutputVisible);
        EXPECT_TRUE(queue().pendingChanges().empty());
        queue().write(noted(UserChange::visibility(true, "a", true), "reset")); // ends the run for the next case
    }
}

// What runs after a write (a reselection reading the database) may throw: it is logged, and the
// queue and the event loop go on.
TEST_F(WriteQueueTest, AThrowingCallbackIsLoggedAndTheQueueGoesOn)
{
    testsupport::LogCapture capture;
    testsupport::WriteLockHolder other(path);
    queue().write({.block = [] {}, .failed = {}, .written = [] { throw RealmError("cannot read"); }});
    queue().afterDrain([] { throw RealmError("cannot select"); });
    queue().write(noted(UserChange::order(false, {"b", "a", "c"}), "reorder"));
    other.release();

    ASSERT_TRUE(testsupport::waitUntil([&] { return !queue().isHolding(); }, 30'000));
    EXPECT_EQ(events, QStringList{"reorder written"});
    EXPECT_TRUE(capture.contains(QStringLiteral("⚠️ ERROR - after a database write: cannot read")));
    EXPECT_TRUE(capture.contains(QStringLiteral("⚠️ ERROR - after a database write: cannot select")));
}

// At quit the held database gets a short wait; what is still held then is kept beside it and
// written by the next start once the database is free; a change that no longer applies is skipped.
TEST_F(WriteQueueTest, ChangesHeldAtQuitAreKeptAndWrittenAtTheNextStart)
{
    testsupport::LogCapture capture;
    {
        testsupport::WriteLockHolder other(path);
        queue().write({.block = [] { FAIL() << "the cycle's write is left to the next start"; }, .failed = {}, .written = {}});
        queue().write(noted(UserChange::order(false, {"c", "a", "b"}), "reorder"));
        queue().write(noted(UserChange::visibility(true, "a", false), "switch"));
        queue().write(noted(UserChange::visibility(false, "gone", false), "switch of a device forgotten meanwhile"));
        queue().finishAtQuit(std::chrono::milliseconds(100));
        EXPECT_FALSE(queue().isHolding());
    }
    EXPECT_TRUE(events.isEmpty());
    EXPECT_TRUE(capture.contains(
        QStringLiteral("💾 Database still held at quit; the user's changes kept, to be written at the next start")));
    const QString kept = queue().keptChangesPath();
    EXPECT_EQ(QFileInfo(kept).absolutePath(), QFileInfo(path).absolutePath());
    ASSERT_TRUE(QFileInfo::exists(kept));
    EXPECT_EQ(stored("c").outputPriority, 2);

    // The next start, first with the database held again: the changes wait, and are shown.
    reopen();
    {
        testsupport::WriteLockHolder other(path);
        queue().takeKeptChanges();
        EXPECT_TRUE(queue().isHolding());
        EXPECT_EQ(outputOrder(queue().withPendingChanges(realm->objects<AudioDevice>())), (QStringList{"c", "a", "b"}));
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return !queue().isHolding(); }, 30'000));
    EXPECT_EQ(outputOrder(realm->objects<AudioDevice>()), (QStringList{"c", "a", "b"}));
    EXPECT_FALSE(stored("a").isInputVisible);
    EXPECT_TRUE(stored("a").isOutputVisible);
    EXPECT_FALSE(QFileInfo::exists(kept));
    EXPECT_TRUE(capture.contains(QStringLiteral("💾 The user's changes kept at the last quit written")));
    EXPECT_TRUE(capture.contains(QStringLiteral("Skipping a kept change that no longer applies: output visibility (hidden) of gone")));

    // A start without a file changes nothing.
    reopen();
    queue().takeKeptChanges();
    EXPECT_FALSE(queue().isHolding());
}

// Kept changes of which none lands (refused, or no longer applying) are not said to be written;
// the file goes all the same, so the next start does not try them again.
TEST_F(WriteQueueTest, KeptChangesOfWhichNoneLandsAreNotSaidToBeWritten)
{
    testsupport::LogCapture capture;
    {
        testsupport::WriteLockHolder other(path);
        queue().write(noted(UserChange::order(false, {"c", "a", "b"}), "reorder"));
        queue().write(noted(UserChange::visibility(false, "gone", false), "switch of a device forgotten meanwhile"));
        queue().finishAtQuit(std::chrono::milliseconds(100));
    }
    reopen();
    failDeviceUpdates();
    queue().takeKeptChanges();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !queue().isHolding(); }, 30'000));
    EXPECT_EQ(stored("c").outputPriority, 2);
    EXPECT_FALSE(capture.messages().filter(QStringLiteral("⚠️ ERROR - failed to write a kept change (")).isEmpty());
    EXPECT_FALSE(capture.contains(QStringLiteral("💾 The user's changes kept at the last quit written")));
    EXPECT_FALSE(QFileInfo::exists(queue().keptChangesPath()));
    mendDeviceUpdates();
}

// A database freed during the quit's wait takes the changes there and then: nothing is kept.
TEST_F(WriteQueueTest, ADatabaseFreedDuringTheQuitWaitTakesTheChanges)
{
    testsupport::LogCapture capture;
    std::atomic<bool> quitting = false;
    std::atomic<bool> locked = false;
    std::thread holder([&] {
        testsupport::WriteLockHolder other(path);
        locked = other.holds();
        while (!quitting) std::this_thread::yield();
    });
    ASSERT_TRUE(testsupport::pollUntil([&] { return locked.load(); }, 30'000));
    queue().write(noted(UserChange::order(false, {"b", "c", "a"}), "reorder"));
    ASSERT_TRUE(queue().isHolding());
    quitting = true;
    queue().finishAtQuit(std::chrono::seconds(30));
    holder.join();

    EXPECT_EQ(events, QStringList{"reorder written"});
    EXPECT_EQ(outputOrder(realm->objects<AudioDevice>()), (QStringList{"b", "c", "a"}));
    EXPECT_FALSE(QFileInfo::exists(queue().keptChangesPath()));
    EXPECT_EQ(capture.messages().filter(QStringLiteral("kept")).size(), 0);
}

// The kept file is replaced whole and never through a link; what is not a file of changes at
// its name is not read, and says so.
TEST_F(WriteQueueTest, TheKeptFileIsNeitherFollowedNorTrustedBlindly)
{
    const QString kept = queue().keptChangesPath();
    const QString elsewhere = testsupport::makeTempDir() + QStringLiteral("/target");
    ASSERT_TRUE(testsupport::writeFile(elsewhere, "untouched"));
    ASSERT_EQ(::symlink(qPrintable(elsewhere), qPrintable(kept)), 0);
    ASSERT_FALSE(KeptChangesFile::save(kept, {UserChange::forget({"b"})}).has_value());
    EXPECT_EQ(testsupport::readFile(elsewhere), QByteArray("untouched"));
    EXPECT_FALSE(QFileInfo(kept).isSymLink());
    ASSERT_TRUE(KeptChangesFile::remove(kept));

    struct Case {
        const char* name;
        std::function<void()> plant;
    };
    const Case cases[] = {
        {"a link", [&] { ::symlink(qPrintable(elsewhere), qPrintable(kept)); }},
        {"a fifo", [&] { ::mkfifo(qPrintable(kept), 0600); }},
        {"a folder", [&] { QDir().mkdir(kept); }},
        {"garbage", [&] { testsupport::writeFile(kept, "{not json"); }},
        {"a list of something else", [&] { testsupport::writeFile(kept, R"([{"kind":"format","uids":["a"]}])"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.plant();
        testsupport::LogCapture capture;
        queue().takeKeptChanges();
        EXPECT_FALSE(queue().isHolding());
        EXPECT_EQ(capture.messages().filter(QStringLiteral("⚠️ ERROR - the user's changes kept at the last quit could not be read")).size(), 1);
        EXPECT_TRUE(realm->object<AudioDevice>("b"));
        if (QFileInfo(kept).isDir()) QDir().rmdir(kept);
        else ::unlink(qPrintable(kept));
    }
}

// A held quit whose changes cannot be kept (the folder refuses a new file) says so.
TEST_F(WriteQueueTest, ChangesThatCannotBeKeptAtQuitAreSaid)
{
    testsupport::LogCapture capture;
    const QString folder = QFileInfo(path).absolutePath();
    testsupport::HonourFilePermissions permissions;
    testsupport::WriteLockHolder other(path);
    queue().write(noted(UserChange::order(false, {"b", "a", "c"}), "reorder"));
    ASSERT_EQ(::chmod(qPrintable(folder), 0500), 0);
    queue().finishAtQuit(std::chrono::milliseconds(0));
    ::chmod(qPrintable(folder), 0700);

    EXPECT_EQ(capture.messages().filter(QStringLiteral("⚠️ ERROR - database still held at quit, and the user's changes could not be kept")).size(), 1);
    EXPECT_FALSE(QFileInfo::exists(queue().keptChangesPath()));
}

} // namespace
