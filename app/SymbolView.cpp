/*
 * Paints an asset symbol, recoloured, centred in a padded area, optionally over a rounded
 * background. Colours are resolved against the palette at paint time, and setters repaint only
 * what they change.
 */
#include "app/SymbolView.h"

#include "app/Assets.h"

#include <QPainter>
#include <QPainterPath>

SymbolView::SymbolView(QString symbolName, int symbolSize, SemanticColor color, QMargins padding, QWidget* parent)
    : TappableWidget(parent), symbolName_(std::move(symbolName)), symbolSize_(symbolSize), color_(color), padding_(padding)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SymbolView::setSymbol(const QString& symbolName, SemanticColor color)
{
    // An unchanged symbol and colour skip the repaint.
    if (symbolName_ == symbolName && color_ == color) return;
    symbolName_ = symbolName;
    color_ = color;
    update();
}

void SymbolView::setBackground(std::optional<SemanticColor> background, int cornerRadius)
{
    background_ = background;
    cornerRadius_ = cornerRadius;
    update();
}

QSize SymbolView::sizeHint() const
{
    // The symbol square plus padding: a 16 symbol with 4 on each side gives 24 by 24.
    return QSize(symbolSize_, symbolSize_).grownBy(padding_);
}

void SymbolView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (background_) {
        QPainterPath shape;
        // The background covers the whole widget, padding included, not just the symbol.
        shape.addRoundedRect(QRectF(rect()), cornerRadius_, cornerRadius_);
        painter.fillPath(shape, background_->resolved(palette()));
    }
    const QRect symbolRect = rect().marginsRemoved(padding_);
    // Passing the device pixel ratio lets the pixmap be made at the screen's resolution, so the
    // symbol stays sharp on high-density displays.
    const QPixmap pixmap = symbolPixmap(symbolName_, QSize(symbolSize_, symbolSize_), color_.resolved(palette()),
                                        devicePixelRatioF());
    painter.drawPixmap(QRect(symbolRect.center() - QPoint(symbolSize_ / 2, symbolSize_ / 2), QSize(symbolSize_, symbolSize_)),
                       pixmap);
}
