#pragma once
// The two windows of the application: the menu-bar window behind the tray icon and the
// settings window, built once start-up has finished.

#include <QObject>

#include <memory>

class MenuBarWindow;
class PanelColorScheme;
class QSystemTrayIcon;
class SettingsView;
class StatusBarView;
class TavimorApp;

class ApplicationScenes : public QObject {
    Q_OBJECT
public:
    explicit ApplicationScenes(TavimorApp& app, QObject* parent = nullptr);
    ~ApplicationScenes() override;

    MenuBarWindow& menuBarWindow() const { return *menuBarWindow_; }
    StatusBarView& statusBarView() const;
    // Null without a display or tray.
    QSystemTrayIcon* trayIcon() const { return trayIcon_.get(); }
    // Opens the settings window (created on first use) on the tab it showed last.
    void openSettings();
    SettingsView* settingsView() const { return settingsView_.get(); }

private:
    void createTrayIcon();

    TavimorApp& app_;
    std::unique_ptr<MenuBarWindow> menuBarWindow_;
    std::unique_ptr<PanelColorScheme> panelColorScheme_;
    std::unique_ptr<QSystemTrayIcon> trayIcon_;
    std::unique_ptr<SettingsView> settingsView_;
};
