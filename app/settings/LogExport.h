#pragma once
// "Save Logs...": a save dialog titled "Save Logs" proposing "Tavimor-logs.txt", then a copy of
// the log file to the chosen place (an existing file there is replaced only by a complete
// copy), the new file shown in the file manager, or the failure logged and shown in a warning
// alert. Only a regular log file is copied, never what a link in its place points to. Choosing the log file
// itself saves nothing and deletes nothing: the log already is where the user asked for it.
// The dialog opens in the folder last saved to, else in Documents (or the home folder); when
// the file manager cannot show the saved file, an alert says where it is.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QFileDialog;

#include "platform/desktop/FileManagerReveal.h"

// Shows the save dialog in startFolder and later calls back with the chosen path, or nothing
// on Cancel.
using SaveLocationHandler = std::function<void(const std::optional<QString>& chosenPath)>;
using SavePanelPresenter = std::function<void(const QString& startFolder, SaveLocationHandler handler)>;

class LogExporter : public QObject {
    Q_OBJECT
public:
    static const QString panelTitle;
    static const QString proposedFileName;
    // QSettings key of the folder the log was last saved to.
    static const QString lastFolderKey;

    // By default: the desktop's save dialog and the file manager.
    explicit LogExporter(SavePanelPresenter presentPanel = {}, FileRevealer reveal = {}, QObject* parent = nullptr);

    // Returns at once; the dialog opens once the current event has been handled.
    void saveLogs(const QUrl& logFile);
    void showSaveLogsPanel(const QUrl& logFile);
    // Copies the log to the chosen path, or reports why that failed.
    void saveLogsCompletion(const std::optional<QString>& chosenPath, const QUrl& logFile);
    // The folder the dialog opens in.
    static QString startFolder();

private:
    SavePanelPresenter presentPanel_;
    FileRevealer reveal_;
};

// The free-standing save dialog (plain text, folders can be created). Without a display it
// answers Cancel at once, as nobody could choose.
void presentSaveLogsDialog(const QString& startFolder, SaveLocationHandler handler);
