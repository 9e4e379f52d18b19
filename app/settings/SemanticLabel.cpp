/*
 * Paints a QLabel in a SemanticColor that is resolved at every paint against the parent's palette,
 * or against the application palette when there is no parent.
 */
#include "app/settings/SemanticLabel.h"

#include <QGuiApplication>

namespace {

QPalette surroundingPalette(const QWidget& widget)
{
    return widget.parentWidget() ? widget.parentWidget()->palette() : QGuiApplication::palette();
}

} // namespace

SemanticLabel::SemanticLabel(const QString& text, SemanticColor color, QWidget* parent)
    : QLabel(text, parent), color_(color)
{
}

void SemanticLabel::paintEvent(QPaintEvent* event)
{
    const QColor wanted = color_.resolved(surroundingPalette(*this));
    // The label's own palette is overwritten here, so resolving against it would feed back its own
    // colour; setPalette runs only when the colour actually changed.
    if (palette().color(QPalette::WindowText) != wanted) {
        QPalette pal = palette();
        pal.setColor(QPalette::WindowText, wanted);
        pal.setColor(QPalette::Text, wanted);
        setPalette(pal);
    }
    QLabel::paintEvent(event);
}
