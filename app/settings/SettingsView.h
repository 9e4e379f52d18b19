#pragma once
// The settings window: General, Devices and About tabs.

#include <QWidget>

class Updater;
class QTabWidget;

class SettingsView : public QWidget {
    Q_OBJECT
public:
    explicit SettingsView(Updater& updater, QWidget* parent = nullptr);

    // Shows the window and brings it to the front.
    void present();

private:
    Updater& updater_;
    QTabWidget* tabs_ = nullptr;
};
