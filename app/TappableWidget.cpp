#include "app/TappableWidget.h"

#include <QMouseEvent>

TappableWidget::TappableWidget(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_Hover);
}

void TappableWidget::setHovered(bool hovered)
{
    if (isHovered_ == hovered) return;
    isHovered_ = hovered;
    update();
    emit hoverChanged(hovered);
}

void TappableWidget::enterEvent(QEnterEvent*)
{
    setHovered(true);
}

void TappableWidget::leaveEvent(QEvent*)
{
    isPressed_ = false;
    setHovered(false);
}

void TappableWidget::mousePressEvent(QMouseEvent* event)
{
    isPressed_ = onTap_ && event->button() == Qt::LeftButton;
    if (!onTap_) event->ignore();
}

void TappableWidget::mouseReleaseEvent(QMouseEvent* event)
{
    const bool tapped = isPressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    isPressed_ = false;
    if (tapped && onTap_) onTap_();
}
