#include "app/settings/LogExport.h"

#include "platform/desktop/Alerts.h"
#include "platform/desktop/FileManagerReveal.h"
#include "store/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QFileDialog>
#include <QTimer>

#include <filesystem>

const QString LogExporter::panelTitle = QStringLiteral("Save Logs");
const QString LogExporter::proposedFileName = QStringLiteral("Tavimor-logs.txt");
const QString LogExporter::lastFolderKey = QStringLiteral("saveLogsFolder");

namespace {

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
    if (isHeadless()) {
        handler(std::nullopt);
        return;
    }
    auto* dialog = new QFileDialog(nullptr, LogExporter::panelTitle);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setMimeTypeFilters({QStringLiteral("text/plain")});
    dialog->setDefaultSuffix(QStringLiteral("txt"));
    dialog->setDirectory(startFolder);
    dialog->selectFile(QDir(startFolder).filePath(LogExporter::proposedFileName));
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, handler = std::move(handler)](int result) {
        const QStringList files = dialog->selectedFiles();
        if (result == QDialog::Accepted && !files.isEmpty())
            handler(files.first());
        else
            handler(std::nullopt);
    });
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

LogExporter::LogExporter(SavePanelPresenter presentPanel, FileRevealer reveal, QObject* parent)
    : QObject(parent), presentPanel_(presentPanel ? std::move(presentPanel) : presentSaveLogsDialog),
      reveal_(reveal ? std::move(reveal) : revealInFileManager)
{
}

QString LogExporter::startFolder()
{
    const QString last = QSettings().value(lastFolderKey).toString();
    if (!last.isEmpty() && QFileInfo(last).isDir()) return last;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir()) return documents;
    return QDir::homePath();
}

void LogExporter::saveLogs(const QUrl& logFile)
{
    QTimer::singleShot(0, this, [this, logFile] { showSaveLogsPanel(logFile); });
}

void LogExporter::showSaveLogsPanel(const QUrl& logFile)
{
    QPointer<LogExporter> self(this);
    presentPanel_(startFolder(), [self, logFile](const std::optional<QString>& chosenPath) {
        if (self) self->saveLogsCompletion(chosenPath, logFile);
    });
}

void LogExporter::saveLogsCompletion(const std::optional<QString>& chosenPath, const QUrl& logFile)
{
    if (!chosenPath || chosenPath->isEmpty()) return;
    const QString destination = *chosenPath;
    const QString source = logFile.toLocalFile();

    std::optional<FileOperationError> failure;
    // Deleting the destination first would delete the log itself when the user picked it.
    if (!isSameFile(source, destination)) {
        QFile existing(destination);
        if (existing.exists() && !existing.remove()) {
            failure = FileOperationError{QStringLiteral("remove"), destination, existing.error(), existing.errorString()};
        } else {
            QFile original(source);
            if (!original.copy(destination))
                failure = FileOperationError{QStringLiteral("copy"), destination, original.error(), original.errorString()};
        }
    }
    if (failure) {
        log(QStringLiteral("Failed to save logs: ") + failure->fullDescription());
        AlertRequest alert;
        alert.style = AlertStyle::warning;
        alert.messageText = tr("Failed to save logs");
        alert.informativeText = failure->message;
        runModalAlert(alert);
        return;
    }
    log(QStringLiteral("Logs saved to ") + destination);
    QSettings().setValue(lastFolderKey, QFileInfo(destination).absolutePath());
    reveal_(destination, [destination] {
        AlertRequest where;
        where.messageText = tr("Logs saved");
        where.informativeText =
            tr("The file manager could not be opened. The logs are saved as:\n%1").arg(QDir::toNativeSeparators(destination));
        runModalAlert(where);
    });
}
