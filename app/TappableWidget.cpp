/*
 * Turns mouse events into hover state and single left clicks. A tap needs a left press and a left
 * release inside the widget, with no leave in between. Whether the widget reacts at all depends on
 * whether anything is connected to tapped; otherwise presses are ignored so the parent receives
 * them. When the widget moves or resizes under a still pointer, it re-checks hover on a zero
 * timer.
 */
#include "app/TappableWidget.h"

#include <QApplication>
#include <QMetaMethod>
#include <QCursor>
#include <QMouseEvent>
#include <QTimer>

TappableWidget::TappableWidget(QWidget* parent) : QWidget(parent)
{
    // Asks Qt to repaint the widget when the pointer enters or leaves it.
    setAttribute(Qt::WA_Hover);
}

void TappableWidget::setHovered(bool hovered)
{
    if (isHovered_ == hovered) return;
    isHovered_ = hovered;
    update();
    emit hoverChanged(hovered);
}

bool TappableWidget::isTappable() const
{
    // True as soon as any connection to tapped exists, so connecting a slot is what makes the
    // widget clickable.
    return isSignalConnected(QMetaMethod::fromSignal(&TappableWidget::tapped));
}

void TappableWidget::enterEvent(QEnterEvent*)
{
    setHovered(true);
}

void TappableWidget::leaveEvent(QEvent*)
{
    // Leaving cancels an armed press, so a release after coming back in is no tap.
    isPressed_ = false;
    setHovered(false);
}

void TappableWidget::mousePressEvent(QMouseEvent* event)
{
    isPressed_ = isTappable() && event->button() == Qt::LeftButton;
    if (!isTappable()) event->ignore();
}

void TappableWidget::mouseReleaseEvent(QMouseEvent* event)
{
    // Dragging out before the release cancels the tap, because the release point must lie inside
    // the rect.
    const bool tapped = isPressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    isPressed_ = false;
    if (tapped && isTappable()) emit this->tapped();
}

void TappableWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Accepted and dropped: without this, the press would arm a second tap on its release.
    isPressed_ = false;
    if (!isTappable()) event->ignore();
}

void TappableWidget::followPointer()
{
    // widgetAt finds the child under the pointer, so hover counts over children too; a hidden
    // widget is never hovered.
    const QWidget* under = isVisible() ? QApplication::widgetAt(QCursor::pos()) : nullptr;
    setHovered(under && (under == this || isAncestorOf(under)));
}

void TappableWidget::followPointerLater()
{
    // A zero timer runs after the current event handling, once the layout has placed the widget.
    QTimer::singleShot(0, this, &TappableWidget::followPointer);
}

void TappableWidget::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    if (isVisible()) followPointerLater();
}

void TappableWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (isVisible()) followPointerLater();
}
