#pragma once
// A button that starts an update check. While any check runs it says so and cannot be
// pressed, so a slow server shows as a check under way and no second one starts.

#include <QPushButton>

class Updater;

class UpdateCheckButton : public QPushButton {
    Q_OBJECT
public:
    UpdateCheckButton(const QString& title, Updater& updater, QWidget* parent = nullptr);

    static QString checkingTitle();

private:
    void showChecking(bool checking);

    QString title_;
};
