/*
 * Draws one padded line of text in a semantic colour and a hairline divider widget. StyledText
 * resolves its colour against the current palette on each paint, so it follows the appearance. Its
 * size hint is the text's advance and height plus padding, with a fixed vertical policy.
 */
#include "app/StyledText.h"

#include <QPainter>

StyledText::StyledText(QString text, QFont font, SemanticColor color, QMargins padding, Dimming dimming, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), font_(std::move(font)), color_(color), padding_(padding), dimming_(dimming)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void StyledText::setText(const QString& text)
{
    // Unchanged text neither re-lays out nor repaints.
    if (text_ == text) return;
    text_ = text;
    updateGeometry();
    update();
}

QColor StyledText::drawnColor() const
{
    QColor color = color_.resolved(palette());
    // The hint opacity scales the colour's own alpha: an opaque colour at the light scheme's 0.5
    // is drawn at alpha 0.5.
    if (dimming_ == Dimming::hint) color.setAlphaF(float(color.alphaF() * hintOpacity(colorSchemeOf(palette()))));
    return color;
}

QSize StyledText::sizeHint() const
{
    const QFontMetrics metrics(font_);
    // For example, text 40 pixels wide and 16 high with padding 13 left and right and 8 at the top
    // gives 66 by 24.
    return QSize(metrics.horizontalAdvance(text_), metrics.height()).grownBy(padding_);
}

void StyledText::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(font_);
    painter.setPen(drawnColor());
    painter.drawText(rect().marginsRemoved(padding_), Qt::AlignLeft | Qt::AlignVCenter, text_);
}

Divider::Divider(QWidget* parent) : QWidget(parent)
{
    // One pixel high and as wide as its layout allows.
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Divider::paintEvent(QPaintEvent*)
{
    // Two layers of the primary colour at 0.1: the divider's background, then the separator
    // line itself (drawn in the same faint text colour).
    QPainter painter(this);
    const QColor layer = SemanticColor::primary(0.1).resolved(palette());
    painter.fillRect(rect(), layer);
    painter.fillRect(rect(), layer);
}
