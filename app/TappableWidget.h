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

signals:
    void hoverChanged(bool isHovered);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void setHovered(bool hovered);

    std::function<void()> onTap_;
    bool isHovered_ = false;
    bool isPressed_ = false;
};
