// The start-up sequence of the application as a process: its log, the first-run flags, the
// second start, the run header after a rotation, and the end by a signal.

#include "app/StartupSummary.h"
#include "store/KeptChangesFile.h"
#include "store/Realm.h"
#include "store/RealmService.h"
#include "tests/app/ProcessFixture.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>

#include <csignal>

#include <gtest/gtest.h>

namespace {

using apptest::AppProcess;

const QString kLastStartupLine = QStringLiteral("INFO - Updating state");
const QString kHeader = QStringLiteral("\n\n--- New execution v" TAVIMOR_VERSION " ---\n");
const QString kCleanupLine = QStringLiteral("INFO: Cleaning up duplicate devices");

class StartupTest : public testing::Test {
protected:
    StartupTest() { testsupport::ensureCoreApplication(); }

    // Asserts the texts appear in this order.
    static void expectInOrder(const QString& log, const QStringList& texts)
    {
        qsizetype from = 0;
        for (const QString& text : texts) {
            const qsizetype at = log.indexOf(text, from);
            ASSERT_GE(at, 0) << "missing in order: " << text.toStdString() << "\nlog:\n" << log.toStdString();
            from = at + text.size();
        }
    }

    static QVariant setting(const AppProcess& app, const QString& key)
    {
        return QSettings(app.settingsFile(), QSettings::IniFormat).value(key);
    }
};

TEST_F(StartupTest, AFreshInstallationRunsTheWholeSequenceAndBothFirstRunSteps)
{
    AppProcess app;
    app.start();
    ASSERT_TRUE(app.waitForLog(kLastStartupLine));
    const QString log = app.logText();

    expectInOrder(log, {kHeader, QStringLiteral("] init\n"),
                        QStringLiteral("] Realm file: file://") + app.dataFolder() + QStringLiteral("/default.realm\n"),
                        QStringLiteral("] ") + startupSummaryItems({}, {}).join(QLatin1Char(' ')) + QLatin1Char('\n'),
                        kCleanupLine, QStringLiteral("Audio devices listener set up"),
                        QStringLiteral("Default input listener set up"), QStringLiteral("Default output listener set up"),
                        QStringLiteral("Currently connected devices:"), kLastStartupLine});
    EXPECT_TRUE(log.startsWith(kHeader)) << "the header is the first text of a new log";
    app.stop();

    EXPECT_EQ(setting(app, QStringLiteral("hasInitializedAutoCheckUpdates")).toBool(), true);
    EXPECT_EQ(setting(app, QStringLiteral("hasInitializedCleanupDuplicateDevices")).toBool(), true);
    EXPECT_EQ(setting(app, QStringLiteral("globalShortcuts/openMenuBarView")).toString(), QStringLiteral("Ctrl+Alt+R"));
}

TEST_F(StartupTest, ASecondStartRunsNeitherFirstRunStepAndKeepsTheUsersChoices)
{
    AppProcess app;
    app.start();
    ASSERT_TRUE(app.waitForLog(kLastStartupLine));
    app.stop();

    // The user switched automatic checks off and changed the shortcut since.
    QStringList automaticCheckKeys;
    {
        QSettings settings(app.settingsFile(), QSettings::IniFormat);
        for (const QString& key : settings.allKeys())
            if (key.contains(QStringLiteral("automaticcheck"), Qt::CaseInsensitive)) automaticCheckKeys << key;
        for (const QString& key : automaticCheckKeys) settings.setValue(key, false);
        settings.setValue(QStringLiteral("globalShortcuts/openMenuBarView"), QStringLiteral("Ctrl+Alt+M"));
    }
    const qsizetype firstRunEnd = app.logText().size();

    app.start();
    ASSERT_TRUE(testsupport::waitUntil([&] { return app.logText().mid(firstRunEnd).contains(kLastStartupLine); }, 30'000));
    app.stop();
    const QString secondRun = app.logText().mid(firstRunEnd);
    EXPECT_TRUE(secondRun.startsWith(kHeader));
    EXPECT_FALSE(secondRun.contains(kCleanupLine));
    for (const QString& key : automaticCheckKeys) EXPECT_EQ(setting(app, key).toBool(), false) << key.toStdString();
    EXPECT_EQ(setting(app, QStringLiteral("globalShortcuts/openMenuBarView")).toString(), QStringLiteral("Ctrl+Alt+M"));
}

TEST_F(StartupTest, ASettingsFileThatCannotBeWrittenIsToldAndTheFlagsAreStoredOnceItCan)
{
    AppProcess app;
    const QString settingsPath = app.home() + QStringLiteral("/config/Tavimor/Tavimor.conf");
    ASSERT_TRUE(QDir().mkpath(settingsPath)); // a folder where the file belongs
    app.start();
    ASSERT_TRUE(app.waitForLog(kLastStartupLine));
    app.stop();
    for (const char* flag : {"hasInitializedAutoCheckUpdates", "hasInitializedCleanupDuplicateDevices"})
        EXPECT_TRUE(app.logText().contains(QStringLiteral("] ⚠️ ERROR - failed to save the setting ") + QLatin1String(flag) +
                                           QStringLiteral(" to ") + settingsPath + QStringLiteral(": ")))
            << app.logText().toStdString();

    // Once the file can be written, the next start stores the flags, and the one after runs
    // no first-run step.
    ASSERT_TRUE(QDir().rmdir(settingsPath));
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        const qsizetype before = app.logText().size();
        app.start();
        ASSERT_TRUE(testsupport::waitUntil([&] { return app.logText().mid(before).contains(kLastStartupLine); }, 30'000));
        app.stop();
        EXPECT_EQ(app.logText().mid(before).contains(kCleanupLine), start == 0);
        EXPECT_FALSE(app.logText().mid(before).contains(QStringLiteral("failed to save the setting")));
        EXPECT_EQ(setting(app, QStringLiteral("hasInitializedCleanupDuplicateDevices")).toBool(), true);
    }
}

TEST_F(StartupTest, TheSummaryListsTheStoredRecords)
{
    AppProcess app;
    QDir().mkpath(app.dataFolder());
    {
        RealmConfiguration configuration;
        configuration.fileURL = app.dataFolder() + QStringLiteral("/default.realm");
        configuration.schemaVersion = 4;
        auto realm = Realm::open(configuration);
        AudioDevice headset;
        headset.uid = QStringLiteral("usb-headset");
        headset.label = QStringLiteral("Headset");
        headset.hasInput = headset.hasOutput = true;
        headset.inputPriority = 0;
        headset.outputPriority = 3;
        MergedUidMapping alias;
        alias.aliasUid = QStringLiteral("usb-headset-2");
        alias.originalUid = QStringLiteral("usb-headset");
        realm->write([&] {
            realm->add(headset);
            realm->add(alias);
        });
    }
    app.start();
    ASSERT_TRUE(app.waitForLog(kLastStartupLine));
    app.stop();
    EXPECT_TRUE(app.logText().contains(
        QStringLiteral("] Existing devices: \n\t- Input:\n  \n\t- Output:\n  \n\t- In&Out:\n \t\t- uid: usb-headset; "
                       "label: Headset \n\nMerged UIDs:\n \t- originalUid: usb-headset; aliasUid: usb-headset-2 "
                       "\n\nInput device priorities (lowest number = highest priority):\n \t1. uid: usb-headset; label: "
                       "Headset; (inputPriority: 0) \n\nOutput device priorities (lowest number = highest priority):\n "
                       "\t1. uid: usb-headset; label: Headset; (outputPriority: 3)\n")))
        << app.logText().toStdString();
}

// A question to the command line is answered by the program asked, not handed to the running
// instance as a second start would be.
TEST_F(StartupTest, WhileOneRunsHelpAndVersionAreAnsweredWithoutOpeningItsWindow)
{
    AppProcess app;
    app.start();
    ASSERT_TRUE(app.waitForLog(kLastStartupLine));
    const qsizetype before = app.logText().size();
    for (const char* question : {"--version", "--help"}) {
        SCOPED_TRACE(question);
        QProcess asked;
        asked.setProcessEnvironment(testsupport::tavimorEnvironment(app.home()));
        testsupport::endWithThisProgram(asked);
        asked.start(QStringLiteral(TAVIMOR_EXECUTABLE), {QString::fromLatin1(question)});
        ASSERT_TRUE(asked.waitForFinished(10'000));
        EXPECT_EQ(asked.exitCode(), 0);
        const QString output = QString::fromLocal8Bit(asked.readAllStandardOutput());
        EXPECT_FALSE(output.contains(QStringLiteral("already running"))) << output.toStdString();
    }
    testsupport::spinEventLoop(1000);
    EXPECT_FALSE(app.logText().mid(before).contains(QStringLiteral("Tavimor was started again")))
        << "the running instance opened its window";
}

TEST_F(StartupTest, TheHeaderFollowsTheRotationOfAFullLog)
{
    AppProcess app;
    QDir().mkpath(app.dataFolder());
    {
        QFile full(app.dataFolder() + QStringLiteral("/log.txt"));
        ASSERT_TRUE(full.open(QIODevice::WriteOnly));
        full.write(QByteArray(10'485'760, 'x'));
    }
    app.start();
    ASSERT_TRUE(app.waitForLog(kLastStartupLine));
    app.stop();
    const QString log = app.logText();
    EXPECT_LT(log.size(), 100'000);
    expectInOrder(log, {QStringLiteral("--- Starting new log file ---"), kHeader, QStringLiteral("] init\n")});
    EXPECT_FALSE(log.contains(QStringLiteral("xxxx")));
}

// SIGTERM (a logout) and SIGINT (Ctrl+C) end the application as its Quit row does, with status 0:
// a change still held by another program's hold on the database is kept, and the next start
// writes it once the database is free.
TEST_F(StartupTest, ASignalQuitsAsTheQuitRowDoesAndKeepsWhatIsHeld)
{
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        AppProcess app;
        const QString database = app.dataFolder() + QStringLiteral("/default.realm");
        const QString kept = app.dataFolder() + QStringLiteral("/kept-changes.json");
        RealmConfiguration configuration = defaultRealmConfiguration();
        configuration.fileURL = database;
        const auto storedDevice = [&]() -> AudioDevice {
            const std::vector<AudioDevice> devices = Realm::open(configuration)->objects<AudioDevice>();
            return devices.empty() ? AudioDevice{} : devices.front();
        };
        app.start();
        ASSERT_TRUE(app.waitForLog(kLastStartupLine));
        ASSERT_TRUE(testsupport::waitUntil([&] { return !storedDevice().uid.isEmpty(); }, 30'000));
        app.stop();
        const AudioDevice device = storedDevice();
        ASSERT_TRUE(device.hasOutput && device.isOutputVisible);
        // The change a quit kept while another program held the database.
        ASSERT_FALSE(KeptChangesFile::save(kept, {UserChange::visibility(false, device.uid, false)}).has_value());

        {
            testsupport::WriteLockHolder other(database);
            ASSERT_TRUE(other.holds());
            const qsizetype runStart = app.logText().size();
            app.start();
            ASSERT_TRUE(testsupport::waitUntil(
                [&] { return app.logText().mid(runStart).contains(QStringLiteral("retrying the user's changes")); }, 30'000));
            ::kill(pid_t(app.process().processId()), signal);
            ASSERT_TRUE(app.process().waitForFinished(30'000));
            EXPECT_EQ(app.process().exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(app.process().exitCode(), 0);
            EXPECT_TRUE(app.logText().mid(runStart).contains(
                QStringLiteral("💾 Database still held at quit; the user's changes kept, to be written at the next start")));
        }
        EXPECT_TRUE(storedDevice().isOutputVisible);
        EXPECT_TRUE(QFileInfo::exists(kept));

        const qsizetype runStart = app.logText().size();
        app.start();
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return app.logText().mid(runStart).contains(QStringLiteral("💾 The user's changes kept at the last quit written")); },
            30'000));
        app.stop();
        EXPECT_EQ(app.process().exitCode(), 0);
        EXPECT_FALSE(storedDevice().isOutputVisible);
        EXPECT_FALSE(QFileInfo::exists(kept));
    }
}

} // namespace
