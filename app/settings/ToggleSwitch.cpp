#include "app/settings/ToggleSwitch.h"

#include <QPainter>

namespace {
constexpr int trackWidth = 32;
constexpr int trackHeight = 18;
} // namespace

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ToggleSwitch::sizeHint() const
{
    return {trackWidth + 2, trackHeight + 2};
}

void ToggleSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(0, 0, trackWidth, trackHeight).translated((width() - trackWidth) / 2.0,
                                                                          (height() - trackHeight) / 2.0);
    const QPalette& pal = palette();
    QColor trackColor = isChecked() ? pal.color(QPalette::Highlight) : pal.color(QPalette::Mid);
    if (!isEnabled()) trackColor.setAlphaF(0.4f);
    // An "on" track has the selection colour; a rim in the list's own background colour keeps
    // it apart from a selected row and goes unseen elsewhere.
    painter.setPen(isChecked() ? QPen(pal.color(QPalette::Base), 1) : QPen(Qt::NoPen));
    painter.setBrush(trackColor);
    painter.drawRoundedRect(track.adjusted(0.5, 0.5, -0.5, -0.5), trackHeight / 2.0 - 0.5, trackHeight / 2.0 - 0.5);

    const qreal knob = trackHeight - 4;
    const qreal x = isChecked() ? track.right() - knob - 2 : track.left() + 2;
    painter.setBrush(QColor(Qt::white));
    painter.setPen(QPen(QColor(0, 0, 0, 40), 0.5));
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(pal.color(QPalette::Highlight), 1.5));
        painter.drawRoundedRect(track.adjusted(-1, -1, 1, 1), trackHeight / 2.0 + 1, trackHeight / 2.0 + 1);
    }
}
