/*
 * Builds the menu-bar window around a StatusBarView made by a factory and, unless headless, a tray
 * icon whose geometry places that window and whose clicks toggle it. The view's signals open the
 * settings window, quit, or raise the window once shown. The settings window is created on first
 * use and kept. The tray icon is redrawn whenever the panel's colour scheme changes.
 */
#include "app/ApplicationScenes.h"

#include "app/Assets.h"
#include "app/MenuBarController.h"
#include "app/MenuBarWindow.h"
#include "app/PanelColorScheme.h"
#include "app/StatusBarView.h"
#include "app/TavimorApp.h"
#include "app/settings/SettingsView.h"
#include "engine/AudioDeviceManager.h"
#include "platform/desktop/Alerts.h"
#include "platform/updates/Updater.h"
#include "store/Log.h"

#include <QApplication>
#include <QSystemTrayIcon>
#include <QTimer>

ApplicationScenes::ApplicationScenes(TavimorApp& app, QObject* parent) : QObject(parent), app_(app)
{
    MenuBarController& controller = app_.menuBarController();
    menuBarWindow_ = std::make_unique<MenuBarWindow>(
        controller,
        [this, &controller](QWidget* parent) {
            auto* view = new StatusBarView(controller, controller.audioDeviceManager(), controller.realm(), parent);
            connect(view, &StatusBarView::settingsRequested, this,
                    [this] { QTimer::singleShot(0, this, &ApplicationScenes::openSettings); });
            connect(view, &StatusBarView::quitRequested, this, [] { QCoreApplication::quit(); });
            connect(view, &StatusBarView::shown, this, [this] {
                menuBarWindow_->raise();
                menuBarWindow_->activateWindow();
            });
            return view;
        },
        [this] { return trayIcon_ ? trayIcon_->geometry() : QRect(); });
    if (!isHeadless()) createTrayIcon();
}

ApplicationScenes::~ApplicationScenes() = default;

StatusBarView& ApplicationScenes::statusBarView() const
{
    // Relies on content() being the widget the factory in the constructor returned, which is
    // always a StatusBarView.
    return *static_cast<StatusBarView*>(menuBarWindow_->content());
}

void ApplicationScenes::createTrayIcon()
{
    // Without a tray now the icon still docks once a tray appears; the shortcut opens the window.
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        log("⚠️ No system tray is available: open the menu-bar window with the global shortcut");
    trayIcon_ = std::make_unique<QSystemTrayIcon>();
    // Drawn for the panel, not in the application's text colour, and redrawn when the desktop
    // switches between light and dark.
    panelColorScheme_ = std::make_unique<PanelColorScheme>();
    trayIcon_->setIcon(menuBarTrayIcon(panelColorScheme_->scheme()));
    connect(panelColorScheme_.get(), &PanelColorScheme::schemeChanged, trayIcon_.get(),
            [this](ColorScheme scheme) { trayIcon_->setIcon(menuBarTrayIcon(scheme)); });
    trayIcon_->setToolTip(QStringLiteral("Tavimor"));
    connect(trayIcon_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // A left click and a context-menu request both toggle the window; no context menu is set
        // here.
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::Context) menuBarWindow_->toggleFromIcon();
    });
    trayIcon_->show();
}

void ApplicationScenes::openSettings()
{
    if (!settingsView_) settingsView_ = std::make_unique<SettingsView>(app_.updaterController().updater());
    settingsView_->present();
}
