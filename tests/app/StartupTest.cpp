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
#include <QProcessEnvironment>
#include <QSettings>

#include <csignal>

#include <gtest/gtest.h>

namespace {

using apptest::AppProcess;

// Every test waits for this line as the sign that start-up has finished before it stops the
// process or reads the log; it is also the last text `expectInOrder` looks for.
const QString kLastStartupLine = QStringLiteral("INFO - Updating state");
// The version is joined into the literal at compile time. The two leading newlines are part of the
// header, so a fresh log begins with them and each later run's slice of the log does too.
const QString kHeader = QStringLiteral("\n\n--- New execution v" TAVIMOR_VERSION " ---\n");
// This line appears only in a run that performs the duplicate-device cleanup step. Its absence
// from a run's slice of the log is how the tests tell that the first-run step was skipped.
const QString kCleanupLine = QStringLiteral("INFO: Cleaning up duplicate devices");

class StartupTest : public testing::Test {
protected:
    // The constructor runs before every test body, so a core application exists before any
    // QSettings, QProcess or event-loop helper is used.
    StartupTest() { testsupport::ensureCoreApplication(); }

    // Asserts the texts appear in this order.
    static void expectInOrder(const QString& log, const QStringList& texts)
    {
        // Each search begins where the previous match ended, so a text that occurs only before an
        // earlier one fails. For example, with {"a","b"} in "ba", "a" is found at 1, the search
        // moves to 2, and "b" is not found.
        qsizetype from = 0;
        for (const QString& text : texts) {
            const qsizetype at = log.indexOf(text, from);
            // An ASSERT inside this helper returns only from the helper, not from the calling
            // test, so the test's later checks still run after a failure here.
            ASSERT_GE(at, 0) << "missing in order: " << text.toStdString() << "\nlog:\n" << log.toStdString();
            from = at + text.size();
        }
    }

    static QVariant setting(const AppProcess& app, const QString& key)
    {
        // A new QSettings is opened on each call, so the value is read from the file as it stands
        // at that moment. An absent key gives an invalid QVariant, which `toBool` turns into
        // false.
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
    // Nothing may come before the header in a log that this run created.
    EXPECT_TRUE(log.startsWith(kHeader)) << "the header is the first text of a new log";
    // The settings are read only after the process has been stopped.
    app.stop();

    // Both first-run flags are set after a fresh start, and the default shortcut has been stored.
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
        // The block scope destroys the QSettings before the second start, which writes the user's
        // changes to the file. If no key contains "automaticcheck", the loop at the end of the
        // test checks nothing.
        QSettings settings(app.settingsFile(), QSettings::IniFormat);
        for (const QString& key : settings.allKeys())
            if (key.contains(QStringLiteral("automaticcheck"), Qt::CaseInsensitive)) automaticCheckKeys << key;
        for (const QString& key : automaticCheckKeys) settings.setValue(key, false);
        settings.setValue(QStringLiteral("globalShortcuts/openMenuBarView"), QStringLiteral("Ctrl+Alt+M"));
    }
    // The same AppProcess keeps appending to one log, so the second run's text is everything after
    // this offset.
    const qsizetype firstRunEnd = app.logText().size();

    app.start();
    // `waitForLog` could match the first run's line, so the wait looks only at the text written
    // after `firstRunEnd`, for at most 30 seconds.
    ASSERT_TRUE(testsupport::waitUntil([&] { return app.logText().mid(firstRunEnd).contains(kLastStartupLine); }, 30'000));
    app.stop();
    const QString secondRun = app.logText().mid(firstRunEnd);
    EXPECT_TRUE(secondRun.startsWith(kHeader));
    // The cleanup step must not run again once its flag is stored.
    EXPECT_FALSE(secondRun.contains(kCleanupLine));
    // The first-run steps must not overwrite the values the user set between the two starts.
    for (const QString& key : automaticCheckKeys) EXPECT_EQ(setting(app, key).toBool(), false) << key.toStdString();
    EXPECT_EQ(setting(app, QStringLiteral("globalShortcuts/openMenuBarView")).toString(), QStringLiteral("Ctrl+Alt+M"));
}

TEST_F(StartupTest, ASettingsFileThatCannotBeWrittenIsToldAndTheFlagsAreStoredOnceItCan)
{
    AppProcess app;
    // The settings file is expected at config/Tavimor/Tavimor.conf under the test's home; the
    // error lines below name this exact path.
    const QString settingsPath = app.home() + QStringLiteral("/config/Tavimor/Tavimor.conf");
    // A directory created at the file's path makes every attempt to save a setting fail.
    ASSERT_TRUE(QDir().mkpath(settingsPath)); // a folder where the file belongs
    app.start();
    ASSERT_TRUE(app.waitForLog(kLastStartupLine));
    app.stop();
    // Each of the two flags must produce its own error line, naming the path and followed by the
    // reason.
    for (const char* flag : {"hasInitializedAutoCheckUpdates", "hasInitializedCleanupDuplicateDevices"})
        EXPECT_TRUE(app.logText().contains(QStringLiteral("] ⚠️ ERROR - failed to save the setting ") + QLatin1String(flag) +
                                           QStringLiteral(" to ") + settingsPath + QStringLiteral(": ")))
            << app.logText().toStdString();

    // Once the file can be written, the next start stores the flags, and the one after runs
    // no first-run step.
    ASSERT_TRUE(QDir().rmdir(settingsPath));
    // On start 0 the file can be written, so the cleanup runs and the flags are stored. On start 1
    // the stored flag makes the cleanup be skipped. Neither start may log a failure to save.
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        // Each pass reads only the log text appended after this offset.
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
    // The data folder is created so that the database can be written before the application first
    // starts.
    QDir().mkpath(app.dataFolder());
    {
        RealmConfiguration configuration;
        configuration.fileURL = app.dataFolder() + QStringLiteral("/default.realm");
        configuration.schemaVersion = 4;
        // The Realm handle lives only inside this block, so the test releases it before the
        // application is started.
        auto realm = Realm::open(configuration);
        AudioDevice headset;
        headset.uid = QStringLiteral("usb-headset");
        headset.label = QStringLiteral("Headset");
        headset.hasInput = headset.hasOutput = true;
        // The priorities are stored as 0 and 3. In both priority lists the headset is still shown
        // at position 1, because the number before the entry is its rank in the list and the
        // stored value appears only in parentheses.
        headset.inputPriority = 0;
        headset.outputPriority = 3;
        MergedUidMapping alias;
        alias.aliasUid = QStringLiteral("usb-headset-2");
        alias.originalUid = QStringLiteral("usb-headset");
        // The device and its alias mapping are added in a single write transaction.
        realm->write([&] {
            realm->add(headset);
            realm->add(alias);
        });
    }
    app.start();
    ASSERT_TRUE(app.waitForLog(kLastStartupLine));
    app.stop();
    // A device that has both input and output is listed only under In&Out, leaving the Input and
    // Output lists empty. The alias appears under Merged UIDs with its original uid.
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
    // Only log text written after this offset can show whether the running instance reacted to the
    // questions.
    const qsizetype before = app.logText().size();
    // Each question is asked by a separate process with the same home environment, so it would
    // find the running instance if it tried to.
    for (const char* question : {"--version", "--help"}) {
        SCOPED_TRACE(question);
        QProcess asked;
        asked.setProcessEnvironment(testsupport::tavimorEnvironment(app.home()));
        testsupport::endWithThisProgram(asked);
        asked.start(QStringLiteral(TAVIMOR_EXECUTABLE), {QString::fromLatin1(question)});
        // The asked process must finish on its own within 10 seconds.
        ASSERT_TRUE(asked.waitForFinished(10'000));
        EXPECT_EQ(asked.exitCode(), 0);
        const QString output = QString::fromLocal8Bit(asked.readAllStandardOutput());
        EXPECT_FALSE(output.contains(QStringLiteral("already running"))) << output.toStdString();
    }
    // The event loop is spun for one second, giving the running instance time to log a second
    // start before its log is checked.
    testsupport::spinEventLoop(1000);
    EXPECT_FALSE(app.logText().mid(before).contains(QStringLiteral("Tavimor was started again")))
        << "the running instance opened its window";
}

// A display number no X server listens on (its socket is in neither the file system nor the
// abstract namespace).
QString unreachableDisplay()
{
    // If /proc/net/unix cannot be opened, `listening` stays empty and the first candidate, :4711,
    // is returned.
    QFile sockets(QStringLiteral("/proc/net/unix"));
    const QString listening = sockets.open(QIODevice::ReadOnly) ? QString::fromLatin1(sockets.readAll()) : QString();
    // The trailing newline in the pattern rules out a longer number: X4711 does not match a listed
    // X47110. An abstract socket is listed with a leading '@', and it still contains the same
    // text, so one check covers both kinds of socket.
    for (int display = 4711;; ++display)
        if (!listening.contains(QStringLiteral("/tmp/.X11-unix/X%1\n").arg(display))) return QStringLiteral(":%1").arg(display);
}

// A command line that only asks for a text, or holds a mistake, is answered without a display,
// and the answer's status says whether it reached its reader.
struct AnsweredCommandLine {
    // The name is also used as the name of the generated test.
    const char* name;
    QStringList arguments;
    bool displayUnreachable; // DISPLAY names no server, and Qt is not told to run offscreen
    // When set, standard output goes to /dev/full, where every write fails with "No space left on
    // device".
    bool outputToFullDevice;
    // The exit status the answer must end with.
    int exitCode;
    const char* output; // what standard output starts with ("": nothing)
    const char* errors; // what standard error starts with ("": no line of ours)
};

// Deriving from StartupTest gives each case the same core-application setup.
class AnsweredCommandLineTest : public StartupTest, public testing::WithParamInterface<AnsweredCommandLine> {};

TEST_P(AnsweredCommandLineTest, AnswersWithTheRightStatusAndText)
{
    const AnsweredCommandLine& c = GetParam();
    AppProcess app;
    QProcessEnvironment environment = testsupport::tavimorEnvironment(app.home());
    // With the platform override and the Wayland variable removed, Qt would have to open the
    // unreachable X display, so the answer must come before any display is needed.
    if (c.displayUnreachable) {
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.insert(QStringLiteral("DISPLAY"), unreachableDisplay());
    }
    QProcess asked;
    asked.setProcessEnvironment(environment);
    if (c.outputToFullDevice) asked.setStandardOutputFile(QStringLiteral("/dev/full"));
    testsupport::endWithThisProgram(asked);
    asked.start(QStringLiteral(TAVIMOR_EXECUTABLE), c.arguments);
    // Running out the full 60 seconds means the program went on to start instead of answering and
    // exiting.
    ASSERT_TRUE(asked.waitForFinished(60'000)) << "tavimor started instead of answering";
    const QString output = QString::fromLocal8Bit(asked.readAllStandardOutput());
    const QString errors = QString::fromLocal8Bit(asked.readAllStandardError());
    EXPECT_EQ(asked.exitStatus(), QProcess::NormalExit) << errors.toStdString();
    EXPECT_EQ(asked.exitCode(), c.exitCode) << errors.toStdString();
    // An empty expected output means standard output must be entirely empty.
    if (*c.output) EXPECT_TRUE(output.startsWith(QString::fromUtf8(c.output))) << output.toStdString();
    else EXPECT_EQ(output, QString());
    if (*c.errors) EXPECT_TRUE(errors.startsWith(QString::fromUtf8(c.errors))) << errors.toStdString();
    else EXPECT_FALSE(errors.contains(QStringLiteral("Tavimor"))) << errors.toStdString();
    // No log.txt in the data folder shows that the application never reached its logging start-up.
    EXPECT_FALSE(QFile::exists(app.dataFolder() + QStringLiteral("/log.txt"))) << "tavimor started";
}

// In the stray-argument case, the Qt options and their values are accepted and only "speakers" is
// reported. The version-into-full-device case combines an unreachable display with a full output
// device.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, AnsweredCommandLineTest,
    testing::Values(
        AnsweredCommandLine{"UnknownOptionWithoutDisplay", {QStringLiteral("--bogus")}, true, false, 1, "",
                            "Tavimor: Unknown option 'bogus'.\n"},
        AnsweredCommandLine{"StrayArgumentAfterQtOptionsWithoutDisplay",
                            {QStringLiteral("-style"), QStringLiteral("fusion"), QStringLiteral("--reverse"),
                             QStringLiteral("-stylesheet=none.qss"), QStringLiteral("speakers")},
                            true, false, 1, "", "Tavimor: Unexpected argument 'speakers'.\n"},
        AnsweredCommandLine{"UnknownQtLookingOptionWithoutDisplay", {QStringLiteral("-platformz"), QStringLiteral("xcb")},
                            true, false, 1, "", "Tavimor: Unknown options:"},
        AnsweredCommandLine{"QtOptionLackingItsValueWithoutDisplay", {QStringLiteral("--platform")}, true, false, 1,
                            "", "Tavimor: Unknown option 'platform'.\n"},
        AnsweredCommandLine{"HelpAskingForTheX11PlatformWithoutDisplay",
                            {QStringLiteral("-platform"), QStringLiteral("xcb"), QStringLiteral("--help")}, true, false,
                            0, "Usage: ", ""},
        AnsweredCommandLine{"VersionWithoutDisplay", {QStringLiteral("--version")}, true, false, 0,
                            "Tavimor " TAVIMOR_VERSION "\n", ""},
        AnsweredCommandLine{"HelpIntoAFullDevice", {QStringLiteral("--help")}, false, true, 1, "",
                            "Tavimor: Could not write to standard output: No space left on device.\n"},
        AnsweredCommandLine{"HelpAllIntoAFullDevice", {QStringLiteral("--help-all")}, false, true, 1, "",
                            "Tavimor: Could not write to standard output"},
        AnsweredCommandLine{"VersionIntoAFullDevice", {QStringLiteral("-v")}, true, true, 1, "",
                            "Tavimor: Could not write to standard output"}),
    [](const testing::TestParamInfo<AnsweredCommandLine>& info) { return std::string(info.param.name); });

TEST_F(StartupTest, TheHeaderFollowsTheRotationOfAFullLog)
{
    AppProcess app;
    QDir().mkpath(app.dataFolder());
    {
        QFile full(app.dataFolder() + QStringLiteral("/log.txt"));
        ASSERT_TRUE(full.open(QIODevice::WriteOnly));
        // The log is filled with 10,485,760 bytes (10 × 1024 × 1024) of 'x' before the application
        // starts.
        full.write(QByteArray(10'485'760, 'x'));
    }
    app.start();
    ASSERT_TRUE(app.waitForLog(kLastStartupLine));
    app.stop();
    const QString log = app.logText();
    // After the start, the log holds fewer than 100,000 characters and no run of the old filler,
    // showing that the new file replaced the full one.
    EXPECT_LT(log.size(), 100'000);
    // The rotation marker comes first, and the run header is written after it, so here the header
    // is not at the very start of the file.
    expectInOrder(log, {QStringLiteral("--- Starting new log file ---"), kHeader, QStringLiteral("] init\n")});
    EXPECT_FALSE(log.contains(QStringLiteral("xxxx")));
}

// SIGTERM (a logout) and SIGINT (Ctrl+C) end the application as its Quit row does, with status 0:
// a change still held by another program's hold on the database is kept, and the next start
// writes it once the database is free.
TEST_F(StartupTest, ASignalQuitsAsTheQuitRowDoesAndKeepsWhatIsHeld)
{
    // Each signal gets a fresh AppProcess, so the two passes share no data folder, database or
    // kept-changes file.
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        AppProcess app;
        const QString database = app.dataFolder() + QStringLiteral("/default.realm");
        const QString kept = app.dataFolder() + QStringLiteral("/kept-changes.json");
        // The default configuration is pointed at the application's own database file.
        RealmConfiguration configuration = defaultRealmConfiguration();
        configuration.fileURL = database;
        // Each call opens the database anew, so it returns the current stored state. It returns a
        // default AudioDevice, whose uid is empty, while nothing has been stored yet.
        const auto storedDevice = [&]() -> AudioDevice {
            const std::vector<AudioDevice> devices = Realm::open(configuration)->objects<AudioDevice>();
            return devices.empty() ? AudioDevice{} : devices.front();
        };
        app.start();
        ASSERT_TRUE(app.waitForLog(kLastStartupLine));
        // The wait ends once the application has stored at least one device.
        ASSERT_TRUE(testsupport::waitUntil([&] { return !storedDevice().uid.isEmpty(); }, 30'000));
        app.stop();
        const AudioDevice device = storedDevice();
        // The device must be visible as an output, so that the kept change that hides it has a
        // visible effect.
        ASSERT_TRUE(device.hasOutput && device.isOutputVisible);
        // The change a quit kept while another program held the database.
        ASSERT_FALSE(KeptChangesFile::save(kept, {UserChange::visibility(false, device.uid, false)}).has_value());

        {
            // While `other` is in scope it holds the database, so the application's write has to
            // be retried and cannot complete.
            testsupport::WriteLockHolder other(database);
            ASSERT_TRUE(other.holds());
            const qsizetype runStart = app.logText().size();
            app.start();
            // The signal is sent only after the application has logged that it is retrying, so the
            // change is known to be still pending.
            ASSERT_TRUE(testsupport::waitUntil(
                [&] { return app.logText().mid(runStart).contains(QStringLiteral("retrying the user's changes")); }, 30'000));
            ::kill(pid_t(app.process().processId()), signal);
            ASSERT_TRUE(app.process().waitForFinished(30'000));
            EXPECT_EQ(app.process().exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(app.process().exitCode(), 0);
            // Ending by signal must take the same path as Quit, which keeps the pending change on
            // disk.
            EXPECT_TRUE(app.logText().mid(runStart).contains(
                QStringLiteral("💾 Database still held at quit; the user's changes kept, to be written at the next start")));
        }
        // The change has not been written, so the stored device is still visible.
        EXPECT_TRUE(storedDevice().isOutputVisible);
        EXPECT_TRUE(QFileInfo::exists(kept));

        // This start comes after `other` has released the database, so the kept change can be
        // written.
        const qsizetype runStart = app.logText().size();
        app.start();
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return app.logText().mid(runStart).contains(QStringLiteral("💾 The user's changes kept at the last quit written")); },
            30'000));
        app.stop();
        EXPECT_EQ(app.process().exitCode(), 0);
        EXPECT_FALSE(storedDevice().isOutputVisible);
        // The kept-changes file is removed once its change has been written.
        EXPECT_FALSE(QFileInfo::exists(kept));
    }
}

} // namespace
