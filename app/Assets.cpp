#include "app/Assets.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QSvgRenderer>

// Resources compiled into a static library must be registered by name before first use.
static void registerAssetResources()
{
    static const bool registered = [] {
        Q_INIT_RESOURCE(tavimor);
        return true;
    }();
    (void)registered;
}

QString assetPath(const QString& name)
{
    registerAssetResources();
    return QStringLiteral(":/assets/") + name + QStringLiteral(".svg");
}

QSizeF assetSize(const QString& name)
{
    QSvgRenderer renderer(assetPath(name));
    return renderer.isValid() ? QSizeF(renderer.defaultSize()) : QSizeF();
}

QPixmap symbolPixmap(const QString& name, QSize size, const QColor& color, qreal devicePixelRatio)
{
    QImage image(size * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        QSvgRenderer renderer(assetPath(name));
        renderer.setAspectRatioMode(Qt::KeepAspectRatio);
        renderer.render(&painter);
        // The symbols are drawn in black; take only their shape and paint it in the colour.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), color);
    }
    image.setDevicePixelRatio(devicePixelRatio);
    return QPixmap::fromImage(image);
}

QColor lockedBackgroundColor(ColorScheme scheme)
{
    static const QJsonObject colorSet = [] {
        registerAssetResources();
        QFile file(QStringLiteral(":/assets/colors.json"));
        if (!file.open(QIODevice::ReadOnly)) return QJsonObject();
        return QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("lockedBackgroundColor")).toObject();
    }();
    const QString key = scheme == ColorScheme::dark ? QStringLiteral("dark") : QStringLiteral("light");
    return QColor(colorSet.value(key).toString());
}

QSizeF menuBarIconSize(QSizeF assetSize)
{
    if (assetSize.isEmpty()) return {};
    const qreal ratio = assetSize.height() / assetSize.width();
    return {18.0 / ratio, 18.0};
}

QPixmap menuBarIcon(const QColor& color, qreal devicePixelRatio)
{
    const QSizeF size = menuBarIconSize(assetSize(QStringLiteral("tavimor_logo_bold_template")));
    return symbolPixmap(QStringLiteral("tavimor_logo_bold_template"), size.toSize(), color, devicePixelRatio);
}
