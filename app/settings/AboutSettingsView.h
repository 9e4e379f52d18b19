#pragma once
// The About tab: the application's name and version, and a manual update check.

#include <QWidget>

class QPushButton;
class StyledText;
class Updater;

class AboutSettingsView : public QWidget {
    Q_OBJECT
public:
    explicit AboutSettingsView(Updater& updater, QWidget* parent = nullptr);

    StyledText* versionText() const { return versionText_; }
    QPushButton* checkForUpdatesButton() const { return checkForUpdatesButton_; }

private:
    Updater& updater_;
    StyledText* versionText_ = nullptr;
    QPushButton* checkForUpdatesButton_ = nullptr;
};
