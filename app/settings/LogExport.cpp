/*
 * Carries out the Save Logs flow in three steps. saveLogs defers to the next event-loop turn,
 * showSaveLogsPanel asks the presenter for a destination starting in startFolder, and
 * saveLogsCompletion copies the log there through copyLog, then records the folder and asks the
 * revealer to show the file. The presenter and revealer are std::function members that fall back
 * to presentSaveLogsDialog and revealInFileManager when given empty. A failure travels as a
 * FileOperationError value: it is logged in full and shown to the user only through its message.
 */
#include "app/settings/LogExport.h"

#include "platform/desktop/Alerts.h"
#include "platform/desktop/FileManagerReveal.h"
#include "store/Log.h"
#include "store/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QFileDialog>
#include <QSaveFile>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const QString LogExporter::panelTitle = QStringLiteral("Save Logs");
const QString LogExporter::proposedFileName = QStringLiteral("Tavimor-logs.txt");
const QString LogExporter::lastFolderKey = QStringLiteral("saveLogsFolder");

namespace {

// Describes one failed file step. operation is "read" or "copy" in the code below, path is the
// file involved, code is Qt's error class, and message is the text the alert shows.
struct FileOperationError {
    QString operation;
    QString path;
    QFileDevice::FileError code = QFileDevice::NoError;
    QString message;

    // Everything known about the failure, for the log.
    QString fullDescription() const
    {
        // One arg() call, so a "%1" in the path or the message stays as it is.
        return QStringLiteral("FileOperationError(operation: %1, path: \"%2\", code: %3, description: \"%4\")")
            .arg(operation, path, QString::number(int(code)), message);
    }
};

// True only when both paths exist and name the same file. The non-throwing overload stores any
// failure in error and returns false rather than throwing, so a destination that does not exist
// yet simply counts as different.
bool isSameFile(const QString& a, const QString& b)
{
    std::error_code error;
    return std::filesystem::equivalent(std::filesystem::path(a.toStdString()), std::filesystem::path(b.toStdString()),
                                       error) &&
           !error;
}

} // namespace

void presentSaveLogsDialog(const QString& startFolder, SaveLocationHandler handler)
{
    // Without a display nobody could answer a dialog, so the handler gets Cancel synchronously.
    if (isHeadless()) {
        handler(std::nullopt);
        return;
    }
    // Parentless and deleted on close, so the dialog outlives this call and frees itself once it
    // is answered.
    auto* dialog = new QFileDialog(nullptr, LogExporter::panelTitle);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setMimeTypeFilters({QStringLiteral("text/plain")});
    dialog->setDefaultSuffix(QStringLiteral("txt"));
    dialog->setDirectory(startFolder);
    // Prefills the proposed name inside the start folder, e.g. startFolder "/tmp/out" gives
    // "/tmp/out/Tavimor-logs.txt".
    dialog->selectFile(QDir(startFolder).filePath(LogExporter::proposedFileName));
    // The handler is moved into the slot. A result other than Accepted, or an accept with no
    // selected file, reaches it as nullopt.
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, handler = std::move(handler)](int result) {
        const QStringList files = dialog->selectedFiles();
        if (result == QDialog::Accepted && !files.isEmpty())
            handler(files.first());
        else
            handler(std::nullopt);
    });
    // show() rather than exec(): this call returns at once, and the answer arrives later through
    // finished.
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

// An empty std::function counts as not given and is replaced by the default.
LogExporter::LogExporter(SavePanelPresenter presentPanel, FileRevealer reveal, QObject* parent)
    : QObject(parent), presentPanel_(presentPanel ? std::move(presentPanel) : presentSaveLogsDialog),
      reveal_(reveal ? std::move(reveal) : revealInFileManager)
{
}

QString LogExporter::startFolder()
{
    // The remembered folder is used only while it still exists as a directory; otherwise
    // Documents, and if that is missing too, the home folder.
    const QString last = QSettings().value(lastFolderKey).toString();
    if (!last.isEmpty() && QFileInfo(last).isDir()) return last;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir()) return documents;
    return QDir::homePath();
}

void LogExporter::saveLogs(const QUrl& logFile)
{
    // A zero-timeout single shot posts the work to the event loop, so saveLogs returns before the
    // dialog appears. Tying it to this drops the call if the exporter is destroyed first.
    QTimer::singleShot(0, this, [this, logFile] { showSaveLogsPanel(logFile); });
}

void LogExporter::showSaveLogsPanel(const QUrl& logFile)
{
    // The presenter may call back long after this returns. The QPointer turns a callback that
    // arrives after the exporter is gone into a no-op.
    QPointer<LogExporter> self(this);
    presentPanel_(startFolder(), [self, logFile](const std::optional<QString>& chosenPath) {
        if (self) self->saveLogsCompletion(chosenPath, logFile);
    });
}

namespace {

// Copies the log into a new file beside the destination and moves it over the destination only
// once it is complete: on any failure the destination stays as it was. Only a regular log file
// is read; a link there is not followed.
std::optional<FileOperationError> copyLog(const QString& source, const QString& destination)
{
    // O_NOFOLLOW makes open fail with ELOOP when the log path is a symbolic link. O_NONBLOCK keeps
    // open from waiting on something like a FIFO, which the S_ISREG test then rejects.
    const int fd = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        // errno is read before close, which could overwrite it.
        const int error = errno;
        if (fd >= 0) ::close(fd);
        // An open descriptor here means fstat failed or the file is not regular, and ELOOP means a
        // link. Both read as "not a regular file"; any other open error keeps the system's own
        // text.
        const bool notRegular = fd >= 0 || error == ELOOP;
        return FileOperationError{QStringLiteral("read"), source, QFileDevice::OpenError,
                                  notRegular ? LogExporter::tr("The log file is not a regular file.")
                                             : QString::fromLocal8Bit(std::strerror(error))};
    }
    QFile original;
    // AutoCloseHandle hands the descriptor to QFile, so closing is QFile's job from here on. Only
    // a failed adoption closes it by hand.
    if (!original.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return FileOperationError{QStringLiteral("read"), source, original.error(), original.errorString()};
    }
    QSaveFile copy(destination);
    // Unbuffered, so a short write (a full disk) shows at the write itself: a buffered one is
    // flushed inside commit(), which then moves a cut copy into place.
    if (!copy.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return FileOperationError{QStringLiteral("copy"), destination, copy.error(), copy.errorString()};
    // Copies in 64 KiB chunks; read returns 0 at end of file and -1 on error.
    QByteArray chunk(64 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 read = original.read(chunk.data(), chunk.size());
        if (read < 0) {
            // cancelWriting discards the temporary file, so the destination keeps its old content.
            copy.cancelWriting();
            return FileOperationError{QStringLiteral("read"), source, original.error(), original.errorString()};
        }
        if (read == 0) break;
        if (copy.write(chunk.constData(), read) != read) {
            // The error is captured before cancelling, so the reported error is the write's own
            // and not whatever cancelling leaves behind.
            const FileOperationError error{QStringLiteral("copy"), destination, copy.error(), copy.errorString()};
            copy.cancelWriting();
            return error;
        }
    }
    // commit() moves the finished temporary file over the destination; a failure here also leaves
    // the destination as it was.
    if (!copy.commit())
        return FileOperationError{QStringLiteral("copy"), destination, copy.error(), copy.errorString()};
    return std::nullopt;
}

} // namespace

void LogExporter::saveLogsCompletion(const std::optional<QString>& chosenPath, const QUrl& logFile)
{
    // Cancel or an empty path ends the flow without a message.
    if (!chosenPath || chosenPath->isEmpty()) return;
    const QString destination = *chosenPath;
    const QString source = logFile.toLocalFile();

    // Replacing the destination with a copy of itself would change nothing: the log already is
    // where the user asked for it.
    const std::optional<FileOperationError> failure =
        isSameFile(source, destination) ? std::nullopt : copyLog(source, destination);
    if (failure) {
        // The log gets the full description with operation, path and code; the alert shows only
        // the message.
        log(QStringLiteral("Failed to save logs: ") + failure->fullDescription());
        AlertRequest alert;
        alert.style = AlertStyle::warning;
        alert.messageText = tr("Failed to save logs");
        alert.informativeText = failure->message;
        runModalAlert(alert);
        return;
    }
    log(QStringLiteral("Logs saved to ") + destination);
    // The saved file's folder becomes the next start folder, e.g. "/tmp/out/logs.txt" stores
    // "/tmp/out".
    UserDefaults::shared().setValue(lastFolderKey, QFileInfo(destination).absolutePath());
    // The revealer's second argument runs when the file manager cannot be opened, so the user
    // still learns where the file is.
    reveal_(destination, [destination] {
        AlertRequest where;
        where.messageText = tr("Logs saved");
        where.informativeText =
            tr("The file manager could not be opened. The logs are saved as:\n%1").arg(QDir::toNativeSeparators(destination));
        runModalAlert(where);
    });
}
