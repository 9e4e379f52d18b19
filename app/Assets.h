#pragma once
// The compiled-in icons and colours (assets/tavimor.qrc).

#include "app/Appearance.h"

#include <QColor>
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
// The menu-bar icon "tavimor_logo_bold_template", tinted for the panel it sits on.
QPixmap menuBarIcon(const QColor& color, qreal devicePixelRatio = 1.0);
