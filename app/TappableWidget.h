#pragma once
// A widget that follows the pointer (hovered or not) and runs an action on a single click
// anywhere inside it, transparent parts included.

#include <QWidget>

#include <functional>

class TappableWidget : public QWidget {
    Q_OBJECT
public:
    explicit TappableWidget(QWidget* parent = nullptr);

    void setOnTap(std::function<void()> onTap) { onTap_ = std::move(onTap); }
    bool isHovered() const { return isHovered_; }
    // Hovered when the pointer is over this widget now: for when the widget moved under a
    // pointer that did not (a list that changed or scrolled), which brings no enter or leave.
    void followPointer();

signals:
    void hoverChanged(bool isHovered);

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

    std::function<void()> onTap_;
    bool isHovered_ = false;
    bool isPressed_ = false;
};
