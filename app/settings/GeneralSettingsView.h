#pragma once
// The General tab: whether the menu-bar lists show disconnected devices, the shortcut that
// opens the menu-bar window, automatic update checks and downloads with an immediate check,
// launch at login, saving the log, and how to send feedback. Owns three user-defaults
// settings: "showDisconnectedDevices", "autoCheckUpdates" and "autoDownloadUpdates".

#include "app/settings/LogExport.h"
#include "platform/desktop/LaunchAtLogin.h"
#include "platform/desktop/MailLinks.h"

#include <QUrl>
#include <QWidget>

class GlobalShortcuts;
enum class ShortcutGrabResult;
class LaunchAtLoginToggle;
class QCheckBox;
class QLabel;
class QPushButton;
class ShortcutRecorder;
class ToggleSwitch;
class Updater;

// What the tab works with besides the updater.
struct GeneralSettingsServices {
    GlobalShortcuts* shortcuts = nullptr;
    LaunchAtLogin launchAtLogin;
    QUrl logFile;
    SavePanelPresenter savePanel; // empty: the desktop's save dialog
    FileRevealer reveal;          // empty: the file manager
    QString feedbackAddress;      // empty: no feedback note
    MailLinkOpener openMail;      // empty: the user's mail program

    // The shared shortcut facility, this application's autostart entry, its log and the
    // feedback address this build was made with.
    static GeneralSettingsServices shared();
};

class GeneralSettingsView : public QWidget {
    Q_OBJECT
public:
    static const QString showDisconnectedDevicesKey;
    static const QString autoCheckUpdatesKey;
    static const QString autoDownloadUpdatesKey;

    explicit GeneralSettingsView(Updater& updater, GeneralSettingsServices services = GeneralSettingsServices::shared(),
                                 QWidget* parent = nullptr);

    bool showDisconnectedDevices() const;
    bool automaticallyChecksForUpdates() const;
    bool automaticallyDownloadsUpdates() const;

    // The change handlers of the two update toggles: they pass the new value to the updater.
    void applyAutoCheck(bool enabled);
    void applyAutoDownload(bool enabled);
    void saveLogsAction();
    // The feedback note's link: a new message in the mail program, or else the address in an alert.
    void openFeedbackLink(const QUrl& link);

    // The mail link of the feedback note.
    static QUrl feedbackMailUrl(const QString& address);

    ToggleSwitch* disconnectedToggle() const { return disconnectedToggle_; }
    ShortcutRecorder* shortcutRecorder() const { return shortcutRecorder_; }
    // Says why the shortcut does not work (another program holds it); hidden while it works.
    QLabel* shortcutProblem() const { return shortcutProblem_; }
    QCheckBox* autoCheckToggle() const { return autoCheckToggle_; }
    QCheckBox* autoDownloadToggle() const { return autoDownloadToggle_; }
    QPushButton* checkForUpdatesButton() const { return checkForUpdatesButton_; }
    LaunchAtLoginToggle* launchAtLoginToggle() const { return launchAtLoginToggle_; }
    QPushButton* saveLogsButton() const { return saveLogsButton_; }
    // Null when the build names no feedback address.
    QLabel* feedbackNote() const { return feedbackNote_; }
    LogExporter& logExporter() { return logExporter_; }

private:
    // Copies the updater's two settings into "autoCheckUpdates" and "autoDownloadUpdates".
    void copyUpdaterSettings();
    QWidget* makeFeedbackBox(const QString& address);
    void showShortcutProblem(ShortcutGrabResult result);

    Updater& updater_;
    GeneralSettingsServices services_;
    LogExporter logExporter_;
    ToggleSwitch* disconnectedToggle_ = nullptr;
    ShortcutRecorder* shortcutRecorder_ = nullptr;
    QLabel* shortcutProblem_ = nullptr;
    QCheckBox* autoCheckToggle_ = nullptr;
    QCheckBox* autoDownloadToggle_ = nullptr;
    QPushButton* checkForUpdatesButton_ = nullptr;
    LaunchAtLoginToggle* launchAtLoginToggle_ = nullptr;
    QPushButton* saveLogsButton_ = nullptr;
    QLabel* feedbackNote_ = nullptr;
};

// The feedback note's box: a rounded rectangle (radius 8) of the primary colour at 0.05.
class FeedbackBox : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* event) override;
};
