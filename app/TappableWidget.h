#pragma once
// A widget that follows the pointer (hovered or not) and signals a single click anywhere
// inside it, transparent parts included. While nothing listens for the click, presses pass
// on to the widget beneath.

#include <QWidget>

class TappableWidget : public QWidget {
    Q_OBJECT
public:
    explicit TappableWidget(QWidget* parent = nullptr);

    bool isHovered() const { return isHovered_; }
    // Hovered when the pointer is over this widget now: for when the widget moved under a
    // pointer that did not (a list that changed or scrolled), which brings no enter or leave.
    void followPointer();
    // Whether anything listens for its click.
    bool isTappable() const;

signals:
    void hoverChanged(bool isHovered);
    void tapped();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // The second press of a double-click is no new click.
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setHovered(bool hovered);
    // Once the layout that moves it has settled.
    void followPointerLater();

    bool isHovered_ = false;
    bool isPressed_ = false;
};
