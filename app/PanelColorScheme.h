#pragma once
// Whether the desktop's panels are light or dark, for the tray icon. The application's palette
// says nothing about the panel (a light application often sits under a dark top bar), so this
// follows the desktop's own colour-scheme setting, read from the desktop portal's settings and
// followed while running. Without a portal, or with no preference, panels count as dark, as
// they are on most desktops; GNOME's top bar is dark in either scheme.

#include "app/Appearance.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QVariant>

// What a desktop and its colour-scheme setting ("color-scheme": 0 no preference, 1 dark,
// 2 light) tell about the panel.
ColorScheme panelSchemeFor(const QString& currentDesktop, const QVariant& colorSchemeSetting);

class PanelColorScheme : public QObject {
    Q_OBJECT
public:
    // Reads the setting now (answered later) and follows its changes on this bus.
    explicit PanelColorScheme(QDBusConnection bus = desktopBus(), QObject* parent = nullptr);

    // The session bus when the environment names one; else none, rather than having the bus
    // library launch a bus daemon of its own for the X display.
    static QDBusConnection desktopBus();

    ColorScheme scheme() const { return scheme_; }

signals:
    void schemeChanged(ColorScheme scheme);

private slots:
    void onSettingChanged(const QDBusMessage& message);

private:
    void apply(const QVariant& setting);

    QDBusConnection bus_;
    ColorScheme scheme_;
};
