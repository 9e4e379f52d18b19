// One Tavimor per user: the lock and the socket on their own, then the application as
// processes: two starts at the same moment, a start after a killed one, and a second start
// while the first holds a device lock on a private audio server.

#include "platform/desktop/SingleInstance.h"
#include "store/Realm.h"
#include "store/RealmService.h"
#include "tests/store/TestFiles.h"
#include "tests/support/PrivatePulseServer.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include <sys/stat.h>

namespace {

using testsupport::spinEventLoop;
using testsupport::waitUntil;

const QString kStartedLine = QStringLiteral("INFO - Updating state");
const QString kHeader = QStringLiteral("--- New execution v");
const QString kOpenedLine = QStringLiteral("Tavimor is already running; its menu-bar window has been opened.\n");
// When the running instance is too busy to answer at once (a loaded machine), the request still
// waits for it in the socket and the second start says only this.
const QString kUnansweredLine = QStringLiteral("Tavimor is already running.\n");

void expectAlreadyRunningLine(const QString& output)
{
    EXPECT_TRUE(output == kOpenedLine || output == kUnansweredLine) << output.toStdString();
}
const QString kReopenLogLine = QStringLiteral("INFO - Tavimor was started again: opening the menu-bar window");

// ---- the lock and the socket -------------------------------------------------------------------

class InstancePieces : public testing::Test {
protected:
    InstancePieces() { testsupport::ensureCoreApplication(); }
    QString folder = testsupport::makeTempDir();
};

TEST_F(InstancePieces, TheLockIsHeldByOneHolderAtATimeAndFreedWithIt)
{
    auto first = std::make_unique<single_instance::InstanceLock>(folder);
    EXPECT_TRUE(first->isHeld());
    {
        const single_instance::InstanceLock second(folder);
        EXPECT_FALSE(second.isHeld());
        EXPECT_TRUE(second.problem().isEmpty()) << second.problem().toStdString();
    }
    first.reset();
    EXPECT_TRUE(single_instance::InstanceLock(folder).isHeld());
}

TEST_F(InstancePieces, TheOpenRequestIsAnsweredAndSignalled)
{
    single_instance::InstanceServer server(folder);
    ASSERT_TRUE(server.isListening()) << server.errorString().toStdString();
    QSignalSpy requests(&server, &single_instance::InstanceServer::openWindowRequested);

    // The asking side blocks, so it runs on a thread of its own while this thread's loop
    // serves it.
    std::atomic<bool> asked = false;
    std::atomic<bool> acknowledged = false;
    std::thread asker([&] {
        acknowledged = single_instance::requestOpenWindow(folder, 10'000);
        asked = true;
    });
    EXPECT_TRUE(waitUntil([&] { return asked.load(); }, 20'000));
    asker.join();
    EXPECT_TRUE(acknowledged);
    EXPECT_EQ(requests.count(), 1);
}

// Anything but the one request is dropped unanswered and opens nothing.
struct StrayRequest {
    const char* name;
    QByteArray bytes;
    friend void PrintTo(const StrayRequest& c, std::ostream* os) { *os << c.name; }
};

class StrayRequests : public InstancePieces, public testing::WithParamInterface<StrayRequest> {};

TEST_P(StrayRequests, AreDroppedUnanswered)
{
    single_instance::InstanceServer server(folder);
    ASSERT_TRUE(server.isListening());
    QSignalSpy requests(&server, &single_instance::InstanceServer::openWindowRequested);
    QLocalSocket peer;
    peer.connectToServer(single_instance::socketPath(folder));
    ASSERT_TRUE(peer.waitForConnected(5000));
    peer.write(GetParam().bytes);
    EXPECT_TRUE(waitUntil([&] { return peer.state() == QLocalSocket::UnconnectedState; }, 10'000));
    EXPECT_EQ(peer.readAll(), QByteArray());
    EXPECT_EQ(requests.count(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Socket, StrayRequests,
    testing::Values(StrayRequest{"UnknownRequest", "quit\n"},
                    StrayRequest{"RequestWithTrailer", "open-menu-bar-window now\n"},
                    StrayRequest{"EndlessLine", QByteArray(200, 'x')},
                    StrayRequest{"NothingAtAll", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InstancePieces, AFolderLeftOpenToOthersIsClosedAndALinkIsRefused)
{
    const QString open = folder + QStringLiteral("/open");
    ASSERT_TRUE(QDir().mkpath(open));
    ::chmod(QFile::encodeName(open).constData(), 0755);
    const single_instance::Folder closed = single_instance::prepareFolder(folder, QStringLiteral("open"));
    ASSERT_TRUE(closed.path) << closed.problem.toStdString();
    EXPECT_EQ(QFileInfo(open).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);

    ASSERT_TRUE(QFile::link(open, folder + QStringLiteral("/link")));
    const single_instance::Folder link = single_instance::prepareFolder(folder, QStringLiteral("link"));
    EXPECT_FALSE(link.path);
    EXPECT_TRUE(link.problem.contains(QStringLiteral("is not a folder"))) << link.problem.toStdString();
}

// ---- the application as processes -------------------------------------------------------------

// One home of data, config and (private) runtime folders, and the tavimor processes run in it.
class Home {
public:
    Home() : path_(testsupport::makeTempDir())
    {
        for (const char* sub : {"data/Tavimor", "config", "runtime"}) QDir(path_).mkpath(QString::fromLatin1(sub));
        ::chmod(QFile::encodeName(path_ + QStringLiteral("/runtime")).constData(), 0700);
    }
    ~Home()
    {
        for (auto& process : processes_) stop(*process);
    }

    const QString& path() const { return path_; }
    QString databasePath() const { return path_ + QStringLiteral("/data/Tavimor/default.realm"); }
    QString logText() const { return QString::fromUtf8(testsupport::readFile(path_ + QStringLiteral("/data/Tavimor/log.txt"))); }
    QString output(int start) const { return QString::fromUtf8(testsupport::readFile(outputFile(start))); }
    QString errors(int start) const { return QString::fromUtf8(testsupport::readFile(errorFile(start))); }

    // Starts tavimor; its standard output and error go to files of this start.
    QProcess& start(const QStringList& extraEnvironment = {})
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = testsupport::tavimorEnvironment(path_);
        for (const QString& entry : extraEnvironment)
            environment.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
        process->setProcessEnvironment(environment);
        process->setStandardOutputFile(outputFile(int(processes_.size())));
        process->setStandardErrorFile(errorFile(int(processes_.size())));
        testsupport::endWithThisProgram(*process);
        process->start(QStringLiteral(TAVIMOR_EXECUTABLE), {});
        processes_.push_back(std::move(process));
        return *processes_.back();
    }
    QProcess& process(int start) { return *processes_.at(std::size_t(start)); }

    static void stop(QProcess& process)
    {
        if (process.state() == QProcess::NotRunning) return;
        process.terminate();
        if (!process.waitForFinished(10'000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

private:
    QString outputFile(int start) const { return path_ + QStringLiteral("/stdout-%1.txt").arg(start); }
    QString errorFile(int start) const { return path_ + QStringLiteral("/stderr-%1.txt").arg(start); }
    QString path_;
    std::vector<std::unique_ptr<QProcess>> processes_;
};

class TwoStarts : public testing::Test {
protected:
    TwoStarts() { testsupport::ensureCoreApplication(); }

    // Starts tavimor twice at the same moment; exactly one runs the engine, the other ends
    // with status 0 and its line. Answers which one runs.
    static int startTwiceAtOnce(Home& home)
    {
        QProcess& first = home.start();
        QProcess& second = home.start();
        EXPECT_TRUE(first.waitForStarted(10'000) && second.waitForStarted(10'000));
        EXPECT_TRUE(waitUntil([&] { return first.state() == QProcess::NotRunning || second.state() == QProcess::NotRunning; },
                              60'000))
            << "neither start ended";
        const int ended = first.state() == QProcess::NotRunning ? 0 : 1;
        const int running = 1 - ended;
        EXPECT_EQ(home.process(ended).exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(home.process(ended).exitCode(), 0) << home.errors(ended).toStdString();
        expectAlreadyRunningLine(home.output(ended));
        EXPECT_TRUE(waitUntil([&] { return home.logText().contains(kStartedLine); }, 60'000)) << home.logText().toStdString();
        EXPECT_EQ(home.process(running).state(), QProcess::Running);
        for (int start : {0, 1}) EXPECT_FALSE(home.errors(start).contains(QStringLiteral("Unexpected Error")));
        EXPECT_EQ(home.logText().count(kHeader), 1) << "only one start writes to the log";
        return running;
    }
};

constexpr int kRounds = 20;

TEST_F(TwoStarts, OnAFreshHomeOneEngineRunsAndTheOtherStartEnds)
{
    for (int round = 0; round < kRounds && !HasFailure(); ++round) {
        Home home;
        const int running = startTwiceAtOnce(home);
        Home::stop(home.process(running));
        EXPECT_EQ(test_files::userVersion(home.databasePath()), 4);
    }
}

TEST_F(TwoStarts, OnAHomeWhoseDatabaseNeedsAMigrationItIsMigratedOnce)
{
    for (int round = 0; round < kRounds && !HasFailure(); ++round) {
        Home home;
        test_files::makeVersionOneFile(home.databasePath());
        const int running = startTwiceAtOnce(home);
        Home::stop(home.process(running));

        const QString log = home.logText();
        EXPECT_EQ(log.count(QStringLiteral("] Migrating Realm schema from v1 to v4\n")), 1) << log.toStdString();
        EXPECT_EQ(log.count(QStringLiteral("] Upgrading schema to version 2 (adding separate visibility controls)\n")), 1);
        RealmConfiguration configuration = defaultRealmConfiguration();
        configuration.fileURL = home.databasePath();
        const std::unique_ptr<Realm> realm = Realm::open(configuration);
        const std::optional<AudioDevice> hidden = realm->object<AudioDevice>(QStringLiteral("usb-c"));
        ASSERT_TRUE(hidden);
        EXPECT_FALSE(hidden->isOutputVisible) << "a second migration would have shown the hidden device";
        std::vector<std::int64_t> visible;
        for (const char* uid : {"usb-a", "usb-b"})
            visible.push_back(realm->object<AudioDevice>(QString::fromLatin1(uid))->outputPriority);
        std::sort(visible.begin(), visible.end());
        EXPECT_EQ(visible, (std::vector<std::int64_t>{0, 1})) << "the shown devices rank first";
    }
}

TEST(SecondStart, OpensTheRunningInstancesWindowAndEndsAtOnce)
{
    testsupport::ensureCoreApplication();
    Home home;
    home.start();
    ASSERT_TRUE(waitUntil([&] { return home.logText().contains(kStartedLine); }, 60'000));

    QElapsedTimer clock;
    clock.start();
    QProcess& second = home.start();
    ASSERT_TRUE(second.waitForFinished(10'000));
    std::printf("second start ended after %lld ms\n", static_cast<long long>(clock.elapsed()));
    EXPECT_EQ(second.exitCode(), 0);
    expectAlreadyRunningLine(home.output(1));
    EXPECT_TRUE(waitUntil([&] { return home.logText().contains(kReopenLogLine); }, 10'000));
    EXPECT_EQ(home.process(0).state(), QProcess::Running);
}

TEST(SecondStart, AKilledInstanceLeavesNothingThatBlocksTheNextStart)
{
    testsupport::ensureCoreApplication();
    Home home;
    QProcess& killed = home.start();
    ASSERT_TRUE(waitUntil([&] { return home.logText().contains(kStartedLine); }, 60'000));
    killed.kill();
    ASSERT_TRUE(killed.waitForFinished(10'000));

    const qsizetype before = home.logText().size();
    QProcess& next = home.start();
    ASSERT_TRUE(waitUntil([&] { return home.logText().mid(before).contains(kStartedLine); }, 60'000))
        << home.output(1).toStdString();
    EXPECT_EQ(next.state(), QProcess::Running);

    // The socket left behind was replaced: a third start reaches the new instance.
    QProcess& third = home.start();
    ASSERT_TRUE(third.waitForFinished(10'000));
    EXPECT_EQ(third.exitCode(), 0);
    expectAlreadyRunningLine(home.output(2));
    EXPECT_TRUE(waitUntil([&] { return home.logText().contains(kReopenLogLine); }, 10'000));
}

// When the folder of the guard cannot be made safe, the lock beside the database still lets
// only one engine run; what a planted link names is left alone.
struct PlantedLink {
    const char* name;
    bool lockFileToo; // the lock file beside the database is a link as well
    friend void PrintTo(const PlantedLink& c, std::ostream* os) { *os << c.name; }
};

class PlantedLinks : public testing::TestWithParam<PlantedLink> {
protected:
    PlantedLinks() { testsupport::ensureCoreApplication(); }
};

TEST_P(PlantedLinks, LeaveOneEngineRunning)
{
    Home home;
    // A runtime folder open to others is not used: the guard turns to the data folder, where a
    // link stands in the place of its folder.
    ::chmod(QFile::encodeName(home.path() + QStringLiteral("/runtime")).constData(), 0755);
    const QString elsewhere = home.path() + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_TRUE(QFile::link(elsewhere, home.path() + QStringLiteral("/data/Tavimor/instance")));
    const QString target = elsewhere + QStringLiteral("/someone-elses-file");
    ASSERT_TRUE(testsupport::writeFile(target, "not a lock"));
    if (GetParam().lockFileToo) {
        ASSERT_TRUE(QFile::link(target, home.path() + QStringLiteral("/data/Tavimor/tavimor.lock")));
    }

    home.start();
    ASSERT_TRUE(waitUntil([&] { return home.logText().contains(kStartedLine); }, 60'000)) << home.output(0).toStdString();
    QProcess& second = home.start();
    ASSERT_TRUE(second.waitForFinished(20'000)) << "a second engine runs";
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(home.output(1), kUnansweredLine);
    EXPECT_EQ(home.process(0).state(), QProcess::Running);
    EXPECT_EQ(home.logText().count(kHeader), 1) << "only one start writes to the log";
    EXPECT_EQ(QDir(elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("someone-elses-file")});
    EXPECT_EQ(testsupport::readFile(target), QByteArray("not a lock"));
}

INSTANTIATE_TEST_SUITE_P(SecondStart, PlantedLinks,
                         testing::Values(PlantedLink{"InstanceFolder", false},
                                         PlantedLink{"InstanceFolderAndDatabaseLock", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A user's sqlite3 shell on the database, reading its commands from the test.
bool startSqliteShell(QProcess& shell, const QString& database)
{
    shell.setProgram(QStringLiteral("sqlite3"));
    shell.setArguments({database});
    testsupport::endWithThisProgram(shell);
    shell.start();
    return shell.waitForStarted(10'000);
}

// Another program (a user's sqlite3 shell) holds the database's write lock while a device
// arrives: the running instance keeps its main loop free, so a second start is answered while
// the lock is still held, and the arrival is stored once it is gone.
TEST(SecondStart, IsAnsweredWhileAnotherProgramHoldsTheDatabase)
{
    testsupport::ensureCoreApplication();
    testsupport::PrivatePulseServer server;
    ASSERT_TRUE(server.start({QStringLiteral("module-null-sink sink_name=first_out sink_properties=device.description=One")}));
    Home home;
    const QStringList onServer{QStringLiteral("TAVIMOR_AUDIO_BACKEND=pulse"), QStringLiteral("PULSE_SERVER=") + server.address()};
    home.start(onServer);
    ASSERT_TRUE(waitUntil([&] { return home.logText().contains(QStringLiteral("New device stored. uid: first_out")); }, 30'000));

    QProcess shell;
    ASSERT_TRUE(startSqliteShell(shell, home.databasePath()));
    // The shell waits too, should it meet the instance's own cycle or the probe below.
    shell.write(".timeout 5000\nBEGIN IMMEDIATE;\nINSERT INTO \"Combo\" (\"uuid\", \"label\") VALUES ('from-shell', 'shell');\n");
    ASSERT_TRUE(waitUntil([&] { return testsupport::isWriteLocked(home.databasePath()); }, 10'000)) << "the shell took no lock";
    ASSERT_GE(server.addNullSink(QStringLiteral("second_out")), 0);
    spinEventLoop(1500); // the cycle for the arrival has found the lock

    QProcess& second = home.start(onServer);
    ASSERT_TRUE(second.waitForFinished(10'000));
    EXPECT_EQ(second.exitCode(), 0);
    // Answered while the lock is still held: an instance waiting for the lock on its main
    // thread reads the request only after its writes gave up, seconds each.
    EXPECT_TRUE(waitUntil([&] { return home.logText().contains(kReopenLogLine); }, 4000)) << home.logText().toStdString();
    EXPECT_FALSE(home.logText().contains(QStringLiteral("New device stored. uid: second_out")));
    EXPECT_EQ(home.logText().count(QStringLiteral("⏳ Database held by another program")), 1);

    shell.write("COMMIT;\n");
    shell.closeWriteChannel();
    ASSERT_TRUE(shell.waitForFinished(10'000));
    EXPECT_TRUE(waitUntil([&] { return home.logText().contains(QStringLiteral("New device stored. uid: second_out")); }, 30'000))
        << home.logText().toStdString();
    EXPECT_FALSE(home.logText().contains(QStringLiteral("⚠️ ERROR")));
    EXPECT_EQ(home.process(0).state(), QProcess::Running);
}

// Another program holds the database exclusively when Tavimor starts (a backup tool at login):
// the start waits for it with one line in the log and its main loop free, so a later start is
// answered meanwhile; once the holder lets go, the start goes on, with the file as it was
// (migrated when it needed it) and the window the later start asked for opened.
struct HeldAtStart {
    const char* name;
    std::function<void(const QString& path)> make;
    const char* lineOnceFree; // a line the start writes only after it has opened the file
    friend void PrintTo(const HeldAtStart& c, std::ostream* os) { *os << c.name; }
};

class DatabaseHeldAtStart : public testing::TestWithParam<HeldAtStart> {
protected:
    DatabaseHeldAtStart() { testsupport::ensureCoreApplication(); }
};

TEST_P(DatabaseHeldAtStart, IsWaitedForWhileASecondStartIsAnswered)
{
    const QString heldLine = QStringLiteral("⏳ Database held by another program");
    Home home;
    GetParam().make(home.databasePath());
    QProcess holder;
    ASSERT_TRUE(startSqliteShell(holder, home.databasePath()));
    holder.write("PRAGMA locking_mode=EXCLUSIVE;\nBEGIN EXCLUSIVE;\nSELECT count(*) FROM AudioDevice;\n");
    ASSERT_TRUE(waitUntil([&] { return holder.readAllStandardOutput().contains('\n'); }, 10'000)) << "the holder read nothing";

    QProcess& first = home.start();
    ASSERT_TRUE(waitUntil([&] { return home.logText().contains(heldLine); }, 30'000))
        << home.logText().toStdString() << home.errors(0).toStdString();
    QProcess& second = home.start();
    ASSERT_TRUE(second.waitForFinished(20'000));
    EXPECT_EQ(second.exitCode(), 0);
    expectAlreadyRunningLine(home.output(1));
    EXPECT_EQ(first.state(), QProcess::Running) << home.errors(0).toStdString();
    EXPECT_FALSE(home.logText().contains(QStringLiteral("] Realm file:")));

    // Locks of the exclusive mode last as long as the connection: the holder lets go by ending.
    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished(10'000));
    ASSERT_TRUE(waitUntil([&] { return home.logText().contains(kStartedLine); }, 60'000)) << home.logText().toStdString();
    EXPECT_TRUE(waitUntil([&] { return home.logText().contains(kReopenLogLine); }, 30'000))
        << "the window the second start asked for was not opened";
    EXPECT_EQ(first.state(), QProcess::Running);
    const QString log = home.logText();
    EXPECT_EQ(log.count(heldLine), 1) << log.toStdString();
    EXPECT_EQ(log.count(QString::fromUtf8(GetParam().lineOnceFree)), 1) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Failed to initialize Realm"))) << log.toStdString();
    EXPECT_FALSE(home.errors(0).contains(QStringLiteral("Unexpected Error")));
    Home::stop(first);
    EXPECT_EQ(test_files::userVersion(home.databasePath()), 4);
}

INSTANTIATE_TEST_SUITE_P(
    SecondStart, DatabaseHeldAtStart,
    testing::Values(HeldAtStart{"CurrentFile", [](const QString& path) { test_files::makeCurrentFile(path, 3); },
                                "] Realm file: "},
                    HeldAtStart{"FileNeedingAMigration", [](const QString& path) { test_files::makeVersionOneFile(path); },
                                "] Migrating Realm schema from v1 to v4\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Whether the `pactl subscribe` in events listens: a probe client connects and leaves until its
// leaving shows in what events printed. A probe made before the subscription was live goes
// unseen, so it is made again; events arrive in order, so once one shows, nothing of an earlier
// probe is still on its way. What events printed up to then is read and dropped.
bool subscriptionIsLive(QProcess& events, const testsupport::PrivateAudioServer& server)
{
    const QRegularExpression clientIndex(QStringLiteral("Client Index: (\\d+)"));
    QString heard;
    for (int attempt = 0; attempt < 30; ++attempt) {
        const QRegularExpressionMatch probe =
            clientIndex.match(server.pactl({QStringLiteral("info")}).value_or(QString()));
        if (!probe.hasMatch()) continue;
        const QString probeLeft = QStringLiteral("'remove' on client #") + probe.captured(1);
        if (waitUntil(
                [&] {
                    heard += QString::fromUtf8(events.readAllStandardOutput());
                    return heard.contains(probeLeft);
                },
                1000))
            return true;
    }
    return false;
}

// The first instance holds a lock that a second engine would not know of: starting again must
// not disturb the default it keeps.
TEST(SecondStart, LeavesTheDefaultOfTheRunningInstanceAlone)
{
    testsupport::ensureCoreApplication();
    testsupport::PrivatePulseServer server;
    ASSERT_TRUE(server.start({QStringLiteral("module-null-sink sink_name=first_out sink_properties=device.description=One"),
                              QStringLiteral("module-null-sink sink_name=second_out sink_properties=device.description=Two")}));
    Home home;
    const QString settings = home.path() + QStringLiteral("/config/Tavimor");
    QDir().mkpath(settings);
    ASSERT_TRUE(testsupport::writeFile(settings + QStringLiteral("/Tavimor.conf"),
                                       "[General]\nlockedOutputUid=second_out\n"));
    const QStringList onServer{QStringLiteral("TAVIMOR_AUDIO_BACKEND=pulse"), QStringLiteral("PULSE_SERVER=") + server.address()};
    home.start(onServer);
    ASSERT_TRUE(waitUntil([&] { return server.defaultSink() == QStringLiteral("second_out"); }, 30'000));
    ASSERT_TRUE(waitUntil([&] { return home.logText().contains(kStartedLine); }, 30'000));
    // From here on the lock lives only in the running instance's memory.
    ASSERT_TRUE(testsupport::writeFile(settings + QStringLiteral("/Tavimor.conf"), "[General]\n"));

    QProcess events;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PULSE_SERVER"), server.address());
    events.setProcessEnvironment(environment);
    testsupport::endWithThisProgram(events);
    events.start(QStringLiteral("pactl"), {QStringLiteral("subscribe")});
    ASSERT_TRUE(events.waitForStarted(10'000));
    ASSERT_TRUE(subscriptionIsLive(events, server)) << "pactl subscribe never reported a client";

    QProcess& second = home.start(onServer);
    ASSERT_TRUE(second.waitForFinished(10'000));
    EXPECT_EQ(second.exitCode(), 0);
    testsupport::spinEventLoop(3000); // watch the server for three seconds
    events.terminate();
    events.waitForFinished(5000);
    const QString seen = QString::fromUtf8(events.readAllStandardOutput());
    EXPECT_FALSE(seen.contains(QStringLiteral("'change' on server"))) << seen.toStdString();
    EXPECT_FALSE(seen.contains(QStringLiteral("'new' on client"))) << "the second start never reached the server";
    EXPECT_EQ(server.defaultSink(), QStringLiteral("second_out"));
}

} // namespace
