/*
 * Draws a checkable button as a rounded track with a knob that sits left when off and right when
 * checked. colors() picks each colour from the palette against what lies behind the switch: the
 * selection colour once setOnSelectedRow marked it, else its background role. paintEvent draws
 * with those colours and adds a focus ring.
 */
#include "app/settings/ToggleSwitch.h"

#include "app/settings/SettingsAccessibility.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr int trackWidth = 32;
constexpr int trackHeight = 18;
// Non-text parts of a control should stand 3:1 against what surrounds them.
constexpr double wantedContrast = 3.0;

// Linearises each sRGB channel, then weights red, green and blue by how bright each looks; black
// gives 0 and white gives 1.
double luminance(const QColor& color)
{
    const auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // Ranges from 1 (same colour) to 21, whichever colour comes first; white against black gives
    // (1 + 0.05) / (0 + 0.05) = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor mixed(const QColor& from, const QColor& to, double amount)
{
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * amount),
                            float(from.greenF() + (to.greenF() - from.greenF()) * amount),
                            float(from.blueF() + (to.blueF() - from.blueF()) * amount));
}

// The least mix of background towards foreground that stands out enough.
QColor standingOut(const QColor& background, const QColor& foreground)
{
    // Tries 30%, 35% and so on, up to about 95% of the way to the foreground; if none reaches 3:1,
    // the plain foreground is taken.
    for (double amount = 0.3; amount < 1.0; amount += 0.05) {
        const QColor candidate = mixed(background, foreground, amount);
        if (contrast(candidate, background) >= wantedContrast) return candidate;
    }
    return foreground;
}

} // namespace

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent)
{
    // Makes the switch reachable by assistive technologies; repeated calls do nothing.
    installSettingsAccessibility();
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ToggleSwitch::sizeHint() const
{
    // One spare pixel on each side holds the focus ring, drawn just outside the track.
    return {trackWidth + 2, trackHeight + 2};
}

void ToggleSwitch::setOnSelectedRow(bool selected)
{
    if (onSelectedRow_ == selected) return;
    onSelectedRow_ = selected;
    update();
}

ToggleSwitch::Colors ToggleSwitch::colors() const
{
    const QPalette& pal = palette();
    Colors c;
    c.background = onSelectedRow_ ? pal.color(QPalette::Highlight) : pal.color(backgroundRole());
    const QColor foreground = onSelectedRow_ ? pal.color(QPalette::HighlightedText) : pal.color(foregroundRole());
    if (isChecked()) {
        // On: the selection colour where it stands out, else (on a selected row) the text colour.
        const QColor accent = pal.color(QPalette::Highlight);
        // On a selected row the background is the selection colour itself, a contrast of 1, so the
        // row's highlighted text colour draws the track.
        c.track = contrast(accent, c.background) >= wantedContrast ? accent : foreground;
        c.outline = Qt::transparent;
        // The knob is white unless the background stands out more from the track.
        c.knob = contrast(Qt::white, c.track) >= contrast(c.background, c.track) ? QColor(Qt::white) : c.background;
    } else {
        // Off: a faint track with a clear outline and knob, so it never melts into the row.
        c.track = mixed(c.background, foreground, 0.12);
        c.outline = standingOut(c.background, foreground);
        c.knob = c.outline;
    }
    if (!isEnabled()) {
        c.track = mixed(c.background, c.track, 0.4);
        // A transparent outline keeps alpha 0; mixing it would make it opaque.
        c.outline = c.outline.alpha() ? mixed(c.background, c.outline, 0.4) : c.outline;
        c.knob = mixed(c.background, c.knob, 0.4);
    }
    return c;
}

void ToggleSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(0, 0, trackWidth, trackHeight).translated((width() - trackWidth) / 2.0,
                                                                          (height() - trackHeight) / 2.0);
    const Colors c = colors();
    const qreal radius = trackHeight / 2.0;
    painter.setPen(c.outline.alpha() ? QPen(c.outline, 1.5) : QPen(Qt::NoPen));
    painter.setBrush(c.track);
    // Inset by half the 1.5 pen so the stroke stays inside the track.
    painter.drawRoundedRect(track.adjusted(0.75, 0.75, -0.75, -0.75), radius - 0.75, radius - 0.75);

    const qreal knob = trackHeight - 6;
    // In a 34-wide widget the track spans 1 to 33, so the 12-pixel knob starts at 18 when on and
    // at 4 when off.
    const qreal x = isChecked() ? track.right() - knob - 3 : track.left() + 3;
    painter.setPen(Qt::NoPen);
    painter.setBrush(c.knob);
    painter.drawEllipse(QRectF(x, track.top() + 3, knob, knob));
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1.5));
        painter.drawRoundedRect(track.adjusted(-1, -1, 1, 1), radius + 1, radius + 1);
    }
}
