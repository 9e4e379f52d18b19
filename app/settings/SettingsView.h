#pragma once
// The settings window: General, Devices and About tabs. The selected tab lives in
// SettingsState::shared(), so reopening the window shows the tab chosen last in this run.
// 375 wide (20 of padding around the tabs) unless a large font needs more, as tall as its
// content but never taller than the screen (the device table scrolls instead); brought to the
// front, out of the taskbar if it was minimized, each time it is shown. Escape (when no
// control takes it) and Ctrl+W close it.

#include "app/settings/DeviceSettingsView.h"
#include "app/settings/GeneralSettingsView.h"
#include "app/settings/SettingsState.h"

#include <QWidget>

#include <QTabWidget>

class AboutSettingsView;
class Updater;

// As tall as the tab it shows (a plain tab widget is as tall as its tallest tab).
class CurrentTabSizedTabWidget : public QTabWidget {
    Q_OBJECT
public:
    using QTabWidget::QTabWidget;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

private:
    // The tab bar and the frame around the page.
    int chromeHeight() const;
    QSize fitted(QSize whole, QSize (QWidget::*pageHint)() const) const;
};

class SettingsView : public QWidget {
    Q_OBJECT
public:
    static constexpr int windowWidth = 375;
    static constexpr int padding = 20;

    explicit SettingsView(Updater& updater, QWidget* parent = nullptr);
    // Tests hand in what the tabs work with.
    SettingsView(Updater& updater, GeneralSettingsServices generalServices, DeviceSettingsServices deviceServices,
                 QWidget* parent = nullptr);

    // Shows the window (again, if it was minimized) and brings it to the front.
    void present();

    QTabWidget* tabs() const { return tabs_; }
    GeneralSettingsView* generalTab() const { return general_; }
    DeviceSettingsView* deviceTab() const { return devices_; }
    AboutSettingsView* aboutTab() const { return about_; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showTab(SettingsTab tab);
    void fitToCurrentTab();
    // Once the layout has settled: keeps the window within the screen's available height by
    // letting the device table scroll, and moves it up when its bottom went past the screen
    // after it was shown or grew (not after the user moved it there).
    void scheduleFitToScreen();
    void fitToScreen();
    void paintTabIcons();

    Updater& updater_;
    QTabWidget* tabs_ = nullptr;
    GeneralSettingsView* general_ = nullptr;
    DeviceSettingsView* devices_ = nullptr;
    AboutSettingsView* about_ = nullptr;
    bool fitScheduled_ = false;
    // Shown or grown since the window was last kept within the screen.
    bool keepOnScreen_ = false;
};
