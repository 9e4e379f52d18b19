// The engine's writes while another program holds the database's write lock for a while (the
// sqlite3 shell here; another Tavimor process or a backup tool in life): they wait and succeed.

#include "tests/engine/EngineFixture.h"

#include <QProcess>

#include <sqlite3.h>

namespace {

using namespace enginetest;

class SharedDatabase : public EngineTest {
protected:
    // Starts the sqlite3 shell holding the write lock for one second, and returns once it holds it.
    // Called before the manager exists: its first cycle, armed at creation, would otherwise
    // wait for the lock inside this wait and the lock would be gone before it is seen.
    void holdWriteLockForOneSecond()
    {
        const QString path = realm_->configuration().fileURL;
        shell_.setProgram(QStringLiteral("sqlite3"));
        shell_.setArguments({path});
        testsupport::endWithThisProgram(shell_);
        shell_.start();
        ASSERT_TRUE(shell_.waitForStarted(10'000));
        // The shell waits too, should it meet the probe below.
        shell_.write(".timeout 5000\n"
                     "BEGIN IMMEDIATE;\n"
                     "INSERT INTO \"Combo\" (\"uuid\", \"label\") VALUES ('from-shell', 'shell');\n"
                     ".shell sleep 1\n"
                     "COMMIT;\n");
        shell_.closeWriteChannel();
        ASSERT_TRUE(testsupport::waitUntil([&] { return isWriteLocked(path); }, 10'000)) << "the shell took no lock";
    }

    void expectShellCommitted()
    {
        shell_.waitForFinished(10'000);
        ASSERT_EQ(shell_.state(), QProcess::NotRunning);
        EXPECT_EQ(shell_.exitCode(), 0) << shell_.readAllStandardError().toStdString();
        EXPECT_TRUE(realm_->object<Combo>(QStringLiteral("from-shell")));
    }

    static bool isWriteLocked(const QString& path)
    {
        sqlite3* probe = nullptr;
        sqlite3_open_v2(path.toUtf8().constData(), &probe, SQLITE_OPEN_READWRITE, nullptr);
        const bool locked = sqlite3_exec(probe, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_BUSY;
        if (!locked) sqlite3_exec(probe, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(probe);
        return locked;
    }

    QProcess shell_;
};

TEST_F(SharedDatabase, TheUpdateCyclesWritesWaitForTheLockAndSucceed)
{
    addDevice("usb-mic", "Mic", stereo, none);
    addDevice("usb-speakers", "Speakers", none, stereo);
    holdWriteLockForOneSecond();
    startManager();

    runCycle(true);

    expectShellCommitted();
    EXPECT_TRUE(messagesStartingWith(QStringLiteral("⚠️ ERROR")).isEmpty()) << messages().join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(record(QStringLiteral("usb-mic")));
    ASSERT_TRUE(record(QStringLiteral("usb-speakers")));
    EXPECT_TRUE(record(QStringLiteral("usb-mic"))->isConnected);
    EXPECT_EQ(record(QStringLiteral("usb-speakers"))->outputPriority, 0);
}

TEST_F(SharedDatabase, AUsersHideWaitsForTheLockAndSucceeds)
{
    store(storedDevice(QStringLiteral("usb-speakers"), QStringLiteral("Speakers"), false, true, kNoPriority, 0));
    holdWriteLockForOneSecond();
    startManager();

    manager_->hideDevice(DeviceType::output, QStringLiteral("usb-speakers"));

    expectShellCommitted();
    EXPECT_FALSE(record(QStringLiteral("usb-speakers"))->isOutputVisible);
}

} // namespace
