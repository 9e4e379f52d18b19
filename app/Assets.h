#pragma once
// The compiled-in icons and colours (assets/tavimor.qrc).

#include "app/Appearance.h"

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSizeF>
#include <QString>

// ":/assets/<name>.svg", making sure the resources of the static library are registered.
QString assetPath(const QString& name);

// The symbol image (one of the names the views use, "lock.fill" …) drawn in one colour.
QPixmap symbolPixmap(const QString& name, QSize size, const QColor& color, qreal devicePixelRatio);
// The natural size of an SVG asset; empty when it is missing.
QSizeF assetSize(const QString& name);

// The "lockedBackgroundColor" asset for the appearance, loaded once on first use.
QColor lockedBackgroundColor(ColorScheme scheme);

// 18 high, the asset's aspect kept.
QSizeF menuBarIconSize(QSizeF assetSize);
// The menu-bar icon "tavimor_logo_bold_template" for a panel of the given scheme: a light glyph
// for a dark panel, a dark one for a light panel, each ringed by a thin halo of the opposite
// colour, so that it still reads when the guess about the panel is wrong. height is the icon's
// height in device-independent pixels (the width keeps the asset's aspect).
QImage menuBarIcon(ColorScheme panelScheme, qreal height = 18.0, qreal devicePixelRatio = 1.0);
// The same as an icon that draws itself crisply at whatever size the tray asks for.
QIcon menuBarTrayIcon(ColorScheme panelScheme);
