// Log export: the dialog's answer, replacing a file, failures, and choosing the log itself.
#include "app/settings/LogExport.h"
#include "store/Log.h"
#include "tests/settings/SettingsTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include <unistd.h>

using namespace settingstest;

namespace {

using testsupport::readFile;

// A failed ASSERT here ends only this helper, not the calling test, so the caller carries on after
// a failed write.
void writeFile(const QString& path, const QByteArray& bytes)
{
    ASSERT_TRUE(testsupport::writeFile(path, bytes));
}

class LogExportTest : public ApplicationTest {
protected:
    // Writes a log entry first, so the log has something to copy; ChoosingTheLogItselfKeepsTheLog
    // asserts that it is not empty.
    void SetUp() override
    {
        log("an entry before the export");
        folder = testsupport::makeTempDir();
    }

    // An exporter whose dialog answers with the given path (nothing: Cancel).
    std::unique_ptr<LogExporter> exporterChoosing(std::optional<QString> answer)
    {
        // The first callback stands in for the save dialog: it counts itself, records the folder
        // it opens in and answers at once. The second stands in for showing the file in the file
        // manager: it records the path and calls notShown when fileManagerMissing is set.
        return std::make_unique<LogExporter>(
            [this, answer](const QString& startFolder, SaveLocationHandler handler) {
                ++panelsShown;
                startFolders << startFolder;
                handler(answer);
            },
            [this](const QString& path, const std::function<void()>& notShown) {
                revealed << path;
                if (fileManagerMissing) notShown();
            });
    }

    QString logPath() const { return logFileURL().toLocalFile(); }

    QString folder;
    int panelsShown = 0;
    QStringList startFolders;
    QStringList revealed;
    bool fileManagerMissing = false;
};

// saveLogs defers the dialog: the count is still zero right after the call and becomes one only
// once the event loop runs inside waitUntil.
TEST_F(LogExportTest, DialogOpensAfterTheCurrentEventAndCancelDoesNothing)
{
    auto exporter = exporterChoosing(std::nullopt);
    testsupport::LogCapture captured;
    AlertRecorder alerts;
    exporter->saveLogs(logFileURL());
    EXPECT_EQ(panelsShown, 0);
    EXPECT_TRUE(testsupport::waitUntil([&] { return panelsShown == 1; }));
    EXPECT_TRUE(captured.messages().isEmpty());
    EXPECT_TRUE(alerts.alerts().isEmpty());
    EXPECT_TRUE(revealed.isEmpty());
}

TEST_F(LogExportTest, CopiesTheLogReplacingAnExistingFileAndRevealsIt)
{
    const QString destination = folder + QStringLiteral("/Tavimor-logs.txt");
    writeFile(destination, "an older export that must go");
    const QByteArray logBefore = readFile(logPath());
    auto exporter = exporterChoosing(destination);
    testsupport::LogCapture captured;
    AlertRecorder alerts;

    // The results are checked right after this returns, so the dialog, the copy and the reveal all
    // finish inside the call.
    exporter->showSaveLogsPanel(logFileURL());

    EXPECT_EQ(readFile(destination), logBefore);
    EXPECT_EQ(captured.messages(), QStringList{QStringLiteral("Logs saved to ") + destination});
    // The entry about the export came after the copy, so the copy does not hold it.
    EXPECT_FALSE(readFile(destination).contains("Logs saved to"));
    EXPECT_EQ(revealed, QStringList{destination});
    EXPECT_TRUE(alerts.alerts().isEmpty());
}

struct FailureCase {
    const char* name;
    // Prepares the folder and returns the path the dialog answers with.
    std::function<QString(const QString& folder)> prepare;
};

TEST_F(LogExportTest, FailuresAreLoggedAndShownAndTheLogStays)
{
    // Each case prepares a destination that cannot be written: a folder the owner may read and
    // enter but not write, a path beneath a plain file, the same with "%1" in the name so the path
    // must appear word for word in the message, and an existing folder with something inside it.
    const FailureCase cases[] = {
        {"read-only folder",
         [](const QString& base) {
             const QString readOnly = base + QStringLiteral("/read-only");
             QDir().mkpath(readOnly);
             QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
             return readOnly + QStringLiteral("/Tavimor-logs.txt");
         }},
        {"folder that is a file",
         [](const QString& base) {
             writeFile(base + QStringLiteral("/plain-file"), "x");
             return base + QStringLiteral("/plain-file/Tavimor-logs.txt");
         }},
        {"folder that is a file, with a percent sign in its name",
         [](const QString& base) {
             writeFile(base + QStringLiteral("/100%1 done"), "x");
             return base + QStringLiteral("/100%1 done/Tavimor-logs.txt");
         }},
        {"existing destination that cannot be removed",
         [](const QString& base) {
             const QString destination = base + QStringLiteral("/Tavimor-logs.txt");
             QDir().mkpath(destination + QStringLiteral("/inside"));
             return destination;
         }},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        const testsupport::HonourFilePermissions asForAnyUser;
        const QString base = testsupport::makeTempDir();
        const QString destination = c.prepare(base);
        const QByteArray logBefore = readFile(logPath());
        auto exporter = exporterChoosing(destination);
        testsupport::LogCapture captured;
        AlertRecorder alerts;

        exporter->showSaveLogsPanel(logFileURL());

        const QStringList messages = captured.messages();
        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages.first().startsWith(QStringLiteral("Failed to save logs: ")));
        // The full description names the place, as it is.
        EXPECT_TRUE(messages.first().contains(QStringLiteral("path: \"") + destination + QLatin1Char('"')))
            << messages.first().toStdString();
        ASSERT_EQ(alerts.alerts().size(), 1);
        EXPECT_EQ(alerts.alerts().first().style, AlertStyle::warning);
        EXPECT_EQ(alerts.alerts().first().messageText, QStringLiteral("Failed to save logs"));
        EXPECT_FALSE(alerts.alerts().first().informativeText.isEmpty());
        EXPECT_EQ(alerts.alerts().first().buttons, QStringList{"OK"});
        EXPECT_TRUE(revealed.isEmpty());
        // The log may grow by the failure entry, so only its start is compared.
        EXPECT_TRUE(readFile(logPath()).startsWith(logBefore));
        // Gives the read-only folder its write permission back so the temporary folder can be
        // removed. For the cases that have no such folder the call does nothing.
        QFile::setPermissions(base + QStringLiteral("/read-only"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
}

// The user's existing file stays as it was when no complete copy can take its place.
TEST_F(LogExportTest, AFailedCopyLeavesTheChosenFileAsItWas)
{
    // prepare runs just before the export. diskFull applies a FileSizeLimit of 8 only inside the
    // scoped block around the export.
    struct KeepCase {
        const char* name;
        std::function<void()> prepare; // undone by the next entry of the log
        bool diskFull;
    };
    const QString privateFile = folder + QStringLiteral("/private.txt");
    // The cases are: no log to copy, a size limit, and a log replaced by a link to an owner-only
    // file, whose content the export must not copy.
    const KeepCase cases[] = {
        {"no log file", [this] { QFile::remove(logPath()); }, false},
        {"full disk", [] {}, true},
        {"log file is a link to a private file",
         [this, privateFile] {
             writeFile(privateFile, "someone's private file\n");
             QFile::setPermissions(privateFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
             QFile::remove(logPath());
             ASSERT_EQ(::symlink(qPrintable(privateFile), qPrintable(logPath())), 0);
         },
         false},
    };
    for (const KeepCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString reportFolder = testsupport::makeTempDir();
        const QString report = reportFolder + QStringLiteral("/report.txt");
        writeFile(report, "the user's own report\n");
        revealed.clear();
        auto exporter = exporterChoosing(report);
        AlertRecorder alerts;
        c.prepare();
        {
            std::optional<testsupport::FileSizeLimit> full;
            if (c.diskFull) full.emplace(8);
            exporter->showSaveLogsPanel(logFileURL());
        }

        EXPECT_EQ(readFile(report), QByteArray("the user's own report\n"));
        // Hidden files are listed too, so a leftover temporary copy would show up here.
        EXPECT_EQ(QDir(reportFolder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("report.txt")})
            << "no copy left half-made";
        ASSERT_EQ(alerts.alerts().size(), 1);
        EXPECT_EQ(alerts.alerts().first().messageText, QStringLiteral("Failed to save logs"));
        EXPECT_TRUE(revealed.isEmpty());
        // The log is expected to be a plain file again, so each case starts from a real log.
        EXPECT_FALSE(QFileInfo(logPath()).isSymLink());
    }
}

TEST_F(LogExportTest, ChoosingTheLogItselfKeepsTheLog)
{
    const QByteArray logBefore = readFile(logPath());
    ASSERT_FALSE(logBefore.isEmpty());
    // The destination is the source itself: the export still succeeds, and the log keeps at least
    // everything it held before.
    auto exporter = exporterChoosing(logPath());
    AlertRecorder alerts;
    testsupport::LogCapture captured;

    exporter->showSaveLogsPanel(logFileURL());

    EXPECT_TRUE(readFile(logPath()).startsWith(logBefore));
    EXPECT_EQ(captured.messages(), QStringList{QStringLiteral("Logs saved to ") + logPath()});
    EXPECT_EQ(revealed, QStringList{logPath()});
    EXPECT_TRUE(alerts.alerts().isEmpty());
}

TEST_F(LogExportTest, DialogOpensInDocumentsOrHomeThenInTheFolderLastUsed)
{
    // Clears any folder remembered by an earlier test, so that the first dialog shows the
    // fallback.
    QSettings().remove(LogExporter::lastFolderKey);
    const QString documents = testsupport::makeTempDir() + QStringLiteral("/My Documents");
    const QString userDirs = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                             QStringLiteral("/user-dirs.dirs");
    // Names a Documents folder in the user-dirs file that does not exist yet; it is created only
    // after the first dialog.
    writeFile(userDirs, "XDG_DOCUMENTS_DIR=\"" + documents.toUtf8() + "\"\n");
    AlertRecorder alerts;

    // Each temporary exporter finishes its dialog within the statement. The third dialog still
    // opens in Documents and only remembers where it saved; the fourth opens there, and once that
    // folder is removed the fifth falls back to Documents.
    exporterChoosing(std::nullopt)->showSaveLogsPanel(logFileURL());
    QDir().mkpath(documents);
    exporterChoosing(std::nullopt)->showSaveLogsPanel(logFileURL());
    const QString chosen = folder + QStringLiteral("/Tavimor-logs.txt");
    exporterChoosing(chosen)->showSaveLogsPanel(logFileURL());
    exporterChoosing(std::nullopt)->showSaveLogsPanel(logFileURL());
    QDir(folder).removeRecursively();
    exporterChoosing(std::nullopt)->showSaveLogsPanel(logFileURL());

    // Not the working folder: home while there is no Documents folder, then Documents, then
    // the folder saved to last while it exists.
    EXPECT_EQ(startFolders, (QStringList{QDir::homePath(), documents, documents, folder, documents}));
    // Removes the user-dirs file and the remembered folder, so later tests start without them.
    QFile::remove(userDirs);
    QSettings().remove(LogExporter::lastFolderKey);
}

TEST_F(LogExportTest, WhenTheFileManagerCannotShowTheFileTheUserIsToldWhereItIs)
{
    const QString destination = folder + QStringLiteral("/Tavimor-logs.txt");
    // The reveal callback reports failure, so the exporter must tell the user where the file went
    // instead.
    fileManagerMissing = true;
    AlertRecorder alerts;
    exporterChoosing(destination)->showSaveLogsPanel(logFileURL());
    EXPECT_EQ(revealed, QStringList{destination});
    ASSERT_EQ(alerts.alerts().size(), 1);
    EXPECT_EQ(alerts.alerts().first().messageText, QStringLiteral("Logs saved"));
    // The path stands on the alert's last line, after a line break.
    EXPECT_TRUE(alerts.alerts().first().informativeText.endsWith(QLatin1Char('\n') + destination))
        << alerts.alerts().first().informativeText.toStdString();
}

TEST_F(LogExportTest, WithoutADisplayTheDialogAnswersCancel)
{
    // Starts with a value, so the check below fails if the handler is never called, and passes
    // only if it is called with Cancel.
    std::optional<QString> answer = QStringLiteral("not called");
    presentSaveLogsDialog(QDir::homePath(), [&](const std::optional<QString>& chosen) { answer = chosen; });
    EXPECT_FALSE(answer.has_value());
}

} // namespace
