/*
 * Loads SVG assets and a colour table from the compiled-in resources, registered once through
 * assetPath, and turns them into tinted pixmaps, per-scheme colours and the tray icon. The icon is
 * a glyph rendered into an inset mask, stamped around a circle to make a halo ring in the contrast
 * colour, with the tinted glyph drawn on top. MenuBarIconEngine reruns this at each size the tray
 * asks for; menuBarIcon does it once for a given height.
 */
#include "app/Assets.h"

#include <QFile>
#include <QIconEngine>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

// Resources compiled into a static library must be registered by name before first use.
static void registerAssetResources()
{
    // A function-local static is initialised once and thread-safely, so the registration runs only
    // on the first call.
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
    // A missing or unreadable asset gives an empty size, which menuBarIconSize and fittedSize
    // treat as having no aspect.
    return renderer.isValid() ? QSizeF(renderer.defaultSize()) : QSizeF();
}

QPixmap symbolPixmap(const QString& name, QSize size, const QColor& color, qreal devicePixelRatio)
{
    // Allocated in device pixels: a 16×16 symbol at ratio 2 is a 32×32 image, which paints at
    // 16×16 once it is marked with the ratio.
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
        // Read once. A missing file or key leaves an empty object, and every lookup then yields an
        // invalid colour for both schemes.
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
    // The height is fixed at 18 and the width follows the aspect: a 36×24 asset has ratio 24/36,
    // which gives 27×18.
    return {18.0 / ratio, 18.0};
}

namespace {

constexpr const char* kMenuBarIconAsset = "tavimor_logo_bold_template";

QImage glyphMask(QSize pixels)
{
    QImage mask(pixels, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    QPainter painter(&mask);
    painter.setRenderHint(QPainter::Antialiasing);
    QSvgRenderer renderer(assetPath(QString::fromLatin1(kMenuBarIconAsset)));
    renderer.setAspectRatioMode(Qt::KeepAspectRatio);
    renderer.render(&painter);
    return mask;
}

QImage tinted(const QImage& mask, const QColor& color)
{
    QImage image = mask;
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
    return image;
}

// Renders the glyph (which leaves room at the edges for the halo) at this pixel size.
QImage haloedGlyph(QSize pixels, ColorScheme panelScheme)
{
    const bool darkPanel = panelScheme == ColorScheme::dark;
    const QColor glyph = darkPanel ? QColor(255, 255, 255) : QColor(24, 24, 24);
    const QColor halo = darkPanel ? QColor(0, 0, 0, 230) : QColor(255, 255, 255, 240);
    // A halo of an eighteenth of the height: a hairline at tray sizes, never blurring the bars.
    const qreal radius = std::max(1.0, pixels.height() / 18.0);
    const int inset = int(std::ceil(radius));
    // At 36 pixels high the radius is 2 and the inset 2, so the glyph fills the inner 32 and the
    // halo uses the 2-pixel margin.
    const QSize inner = pixels - QSize(2 * inset, 2 * inset);
    if (inner.isEmpty()) return {};
    const QImage mask = glyphMask(inner);

    // The glyph stamped around a circle of the halo's radius: a ring of even width.
    constexpr int steps = 16;
    QImage ring(pixels, QImage::Format_ARGB32_Premultiplied);
    ring.fill(Qt::transparent);
    {
        QPainter ringPainter(&ring);
        ringPainter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QImage stamp = tinted(mask, Qt::black);
        for (int step = 0; step < steps; ++step) {
            const qreal angle = 2 * M_PI * step / steps;
            // Each stamp is offset from the inset corner by the radius in one of 16 directions,
            // 22.5 degrees apart; together the stamps form the ring.
            ringPainter.drawImage(QPointF(inset + radius * std::cos(angle), inset + radius * std::sin(angle)),
                                  stamp);
        }
        // SourceIn keeps the stamps' coverage and replaces their black with the halo colour.
        ringPainter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        ringPainter.fillRect(ring.rect(), halo);
    }
    QPainter painter(&ring);
    // Drawn last at the unshifted inset, so the glyph covers the inside of the ring and only the
    // ring's outer edge stays visible.
    painter.drawImage(inset, inset, tinted(mask, glyph));
    painter.end();
    return ring;
}

class MenuBarIconEngine : public QIconEngine {
public:
    explicit MenuBarIconEngine(ColorScheme panelScheme) : panelScheme_(panelScheme) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override
    {
        // Renders in device pixels and then marks the ratio, so the image fills the logical fitted
        // size crisply, centred in rect.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const QSize fitted = fittedSize(rect.size());
        QImage image = haloedGlyph(fitted * ratio, panelScheme_);
        image.setDevicePixelRatio(ratio);
        painter->drawImage(QPointF(rect.x() + (rect.width() - fitted.width()) / 2.0,
                                   rect.y() + (rect.height() - fitted.height()) / 2.0),
                           image);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        const QSize fitted = fittedSize(size);
        QPainter painter(&image);
        // Works in the given pixels with no device ratio, centring the fitted glyph in a
        // transparent image of the full requested size.
        painter.drawImage(QPoint((size.width() - fitted.width()) / 2, (size.height() - fitted.height()) / 2),
                          haloedGlyph(fitted, panelScheme_));
        painter.end();
        return QPixmap::fromImage(image);
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return fittedSize(size); }
    QIconEngine* clone() const override { return new MenuBarIconEngine(panelScheme_); }
    QString key() const override { return QStringLiteral("MenuBarIconEngine"); }

private:
    // The icon's aspect, as large as fits.
    static QSize fittedSize(QSize box)
    {
        const QSizeF natural = menuBarIconSize(assetSize(QString::fromLatin1(kMenuBarIconAsset)));
        if (natural.isEmpty() || box.isEmpty()) return box;
        // For a natural 27×18 in a 22×22 box, the width limits the scale: 22×14.67, rounded to
        // 22×15.
        return natural.scaled(QSizeF(box), Qt::KeepAspectRatio).toSize();
    }

    ColorScheme panelScheme_;
};

} // namespace

QImage menuBarIcon(ColorScheme panelScheme, qreal height, qreal devicePixelRatio)
{
    // Scales the 18-high natural size to the requested height, then to device pixels, and only
    // then rounds.
    const QSizeF size = menuBarIconSize(assetSize(QString::fromLatin1(kMenuBarIconAsset))) * (height / 18.0);
    QImage image = haloedGlyph((size * devicePixelRatio).toSize(), panelScheme);
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}

QIcon menuBarTrayIcon(ColorScheme panelScheme)
{
    return QIcon(new MenuBarIconEngine(panelScheme));
}
