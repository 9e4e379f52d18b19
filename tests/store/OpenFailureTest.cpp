// Starts the application on a database file it must refuse and watches it end.

#include "TestFiles.h"
#include "store/RealmService.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// One refused database: make writes the file at the given path and returns text the log must
// contain as the failure reason, and PrintTo makes gtest show only the case name.
struct BadFile {
    const char* name;
    std::function<QByteArray(const QString& path)> make; // returns the expected failure reason
    friend void PrintTo(const BadFile& c, std::ostream* os) { *os << c.name; }
};

// Builds a file through test_files::createFile holding one AudioDevice row, then stamps
// user_version 5, above the version 4 the log must name as the target, so the file is newer than
// this build accepts.
void versionFive(const QString& path)
{
    SQLite::Database db = test_files::createFile(path, 3);
    test_files::insert(db, "AudioDevice",
                        {"uid", "label", "hasInput", "hasOutput", "isConnected", "icon", "isInputVisible",
                         "isOutputVisible", "id", "inputPriority", "outputPriority"},
                        {QStringLiteral("usb-1"), QStringLiteral("Mic"), true, false, false, QString(), true, true, 0,
                         0, 0});
    db.exec("PRAGMA user_version=5");
}

const BadFile kBadFiles[] = {
    {"VersionFive", [](const QString& path) { versionFive(path); return QByteArray("schema version 5"); }},
    {"Truncated",
     [](const QString& path) {
         // Writes a current file, then cuts it to the first half of its bytes; SQLite reports such
         // a file as malformed.
         test_files::makeCurrentFile(path, 200);
         const QByteArray whole = testsupport::readFile(path);
         testsupport::writeFile(path, whole.left(whole.size() / 2));
         return QByteArray("malformed");
     }},
    {"RandomBytes",
     [](const QString& path) {
         QByteArray bytes;
         // A fixed formula, so every run writes the same 4096 bytes; the first byte is 13, so the
         // file cannot start with SQLite's header.
         for (int i = 0; i < 4096; ++i) bytes.append(char((i * 7919 + 13) % 251));
         testsupport::writeFile(path, bytes);
         return QByteArray("file is not a database");
     }},
};

class RefusedDatabase : public testing::TestWithParam<BadFile> {};

TEST_P(RefusedDatabase, EndsTheApplicationWithTheAlertAndLeavesTheFile)
{
    // Builds a private home with data, config and runtime folders; the database goes in the data
    // folder, where the application also writes the log.txt read below.
    const QString home = testsupport::makeTempDir();
    const QString folder = home + QStringLiteral("/data/Tavimor");
    QDir().mkpath(folder);
    QDir().mkpath(home + QStringLiteral("/config"));
    QDir().mkpath(home + QStringLiteral("/runtime"));
    const QString database = folder + QStringLiteral("/default.realm");
    const QByteArray reason = GetParam().make(database);
    // Snapshot taken before launch, compared byte for byte once the application has ended.
    const QByteArray before = testsupport::readFile(database);

    QProcessEnvironment environment = testsupport::tavimorEnvironment(home);
    QProcess app;
    app.setProcessEnvironment(environment);
    app.start(QStringLiteral(TAVIMOR_EXECUTABLE), {});
    // If the application is still running after 60 seconds, the test stops here instead of reading
    // output from a live process.
    ASSERT_TRUE(app.waitForFinished(60'000)) << "the application did not end";

    // A normal exit with a non-zero code means the application ended on purpose after the failure,
    // not by crashing.
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(app.exitCode(), 0);
    const QString errors = QString::fromUtf8(app.readAllStandardError());
    // The alert names the address this build was given, or none; never a made-up one.
    EXPECT_TRUE(errors.contains(QStringLiteral("Unexpected Error\n") +
                                databaseFailureInformativeText(configuredFeedbackAddress()) + QLatin1Char('\n')))
        << errors.toStdString();
    EXPECT_FALSE(errors.contains(QStringLiteral("example.com"))) << errors.toStdString();
    EXPECT_EQ(testsupport::readFile(database), before);

    QFile logFile(folder + QStringLiteral("/log.txt"));
    ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
    const QString logText = QString::fromUtf8(logFile.readAll());
    // indexOf gives -1 for a missing line, so the strict chain below holds only when all three
    // lines exist in this order: failure, target version, report.
    const qsizetype failed = logText.indexOf(QStringLiteral("] Failed to initialize Realm: "));
    const qsizetype target = logText.indexOf(QStringLiteral("] Target version: 4\n"));
    const qsizetype reported = logText.indexOf(QStringLiteral("] Reporting Realm error: "));
    EXPECT_TRUE(failed >= 0 && failed < target && target < reported) << logText.toStdString();
    EXPECT_TRUE(logText.contains(QString::fromUtf8(reason))) << logText.toStdString();
}

// Each instance is named after its case, so a failing run reads as, for example,
// Application/RefusedDatabase...Truncated.
INSTANTIATE_TEST_SUITE_P(Application, RefusedDatabase, testing::ValuesIn(kBadFiles),
                         [](const auto& info) { return std::string(info.param.name); });

struct AlertTextCase {
    const char* name;
    const char* feedbackAddress;
    const char* informativeText;
    friend void PrintTo(const AlertTextCase& c, std::ostream* os) { *os << c.name; }
};

// An empty address leaves only the first sentence; with an address the text adds a second
// paragraph naming it.
const AlertTextCase kAlertTexts[] = {
    {"WithAFeedbackAddress", "help@audio.test",
     "There was an error when starting the database.\n\nPlease make sure you are using the latest version of "
     "Tavimor, or write to help@audio.test for help."},
    {"WithoutOne", "", "There was an error when starting the database."},
};

class DatabaseAlertText : public testing::TestWithParam<AlertTextCase> {};

TEST_P(DatabaseAlertText, NamesOnlyTheBuildsAddress)
{
    EXPECT_EQ(databaseFailureInformativeText(QString::fromUtf8(GetParam().feedbackAddress)),
              QString::fromUtf8(GetParam().informativeText));
}

INSTANTIATE_TEST_SUITE_P(Builds, DatabaseAlertText, testing::ValuesIn(kAlertTexts),
                         [](const auto& info) { return std::string(info.param.name); });

// Without HOME and the XDG variables the data folder cannot be made; the message names the
// path the database was looked for at. Run as an ordinary user: the superuser could make it.
TEST(UnusableDatabasePath, WithoutHomeOrXdgFoldersTheMessageNamesThePathTried)
{
    // Built from an empty environment, so HOME and every XDG variable are absent; only the
    // offscreen display, the simulated audio backend and the disabled leak check are set.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("TAVIMOR_AUDIO_BACKEND"), QStringLiteral("simulated"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    QProcess app;
    app.setProcessEnvironment(environment);
    testsupport::endWithThisProgram(app);
    // When run as root, setpriv restarts the executable under an unprivileged user and group with
    // no extra groups, so making a folder at the root of the file system fails as it would for an
    // ordinary user.
    if (::geteuid() == 0)
        app.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                              QStringLiteral("--clear-groups"), QStringLiteral(TAVIMOR_EXECUTABLE)});
    else
        app.start(QStringLiteral(TAVIMOR_EXECUTABLE), {});
    ASSERT_TRUE(app.waitForFinished(60'000)) << "the application did not end";

    EXPECT_NE(app.exitCode(), 0);
    EXPECT_TRUE(QString::fromUtf8(app.readAllStandardError()).contains(QStringLiteral("Unexpected Error")));
    // With no home the data path begins at '/', and since its folder cannot be made the failure
    // line is looked for on standard output.
    const QString output = QString::fromUtf8(app.readAllStandardOutput());
    EXPECT_TRUE(output.contains(QStringLiteral("] Failed to initialize Realm: Unable to open the database at path "
                                               "'/.local/share/Tavimor/default.realm': its folder "
                                               "'/.local/share/Tavimor' does not exist and could not be created\n")))
        << output.toStdString();
}

} // namespace
