/*
 * Draws one menu row and keeps its size tied to its texts. sizeHint adds the insets, the label
 * width and the hint width. At paint time, contentRect and labelRect split the row's actual width
 * so the label yields to the hint. shownLabel elides the label into what remains, and the tooltip
 * handler shows the full label whenever that cut happened. Hover tracking comes from
 * TappableWidget, and isHovered chooses the background.
 */
#include "app/MenuClickableRow.h"

#include "app/MenuFonts.h"

#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <algorithm>

MenuClickableRow::MenuClickableRow(MenuClickableRowFields fields, QWidget* parent)
    : TappableWidget(parent), fields_(std::move(fields))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(rowHeight);
}

void MenuClickableRow::setFields(MenuClickableRowFields fields)
{
    // Only the texts size the row. A list sets every row's fields at each redraw, and a row
    // that gave up its size would lay the whole list out again.
    const bool resized = fields.label != fields_.label || fields.command != fields_.command ||
                         fields.showCommandPrefix != fields_.showCommandPrefix || fields.fontWeight != fields_.fontWeight;
    fields_ = std::move(fields);
    // A change of colours alone only repaints.
    if (resized) updateGeometry();
    update();
}

std::optional<QString> MenuClickableRow::commandHint() const
{
    if (!fields_.command) return std::nullopt;
    // A command "Q" gives "Ctrl+Q" with the prefix and "Q" without it.
    return fields_.showCommandPrefix ? commandPrefix() + *fields_.command : *fields_.command;
}

QFont MenuClickableRow::labelFont() const
{
    return menufonts::body(fields_.fontWeight.value_or(QFont::Normal));
}

QColor MenuClickableRow::currentBackground() const
{
    // With no resolver the row fills transparent; otherwise the resolver picks the colour for the
    // current hover state.
    return fields_.backgroundColor ? fields_.backgroundColor->resolve(isHovered()).resolved(palette()) : QColor(Qt::transparent);
}

QRect MenuClickableRow::contentRect() const
{
    // The right inset is 7 with a hint and 13 without one.
    const int trailing = commandHint() ? trailingInsetWithCommand : trailingInsetWithoutCommand;
    return rect().adjusted(leadingInset, 0, -trailing, 0);
}

QRect MenuClickableRow::labelRect() const
{
    QRect label = contentRect();
    if (const auto hint = commandHint())
        label.setRight(label.right() - QFontMetrics(menufonts::hint()).horizontalAdvance(*hint) - labelHintSpacing);
    return label;
}

QString MenuClickableRow::shownLabel() const
{
    // Cut in the middle: names of one card often differ only at the end ("… (HDMI 2)").
    return QFontMetrics(labelFont()).elidedText(fields_.label, Qt::ElideMiddle, std::max(0, labelRect().width()));
}

bool MenuClickableRow::isLabelElided() const
{
    return shownLabel() != fields_.label;
}

bool MenuClickableRow::event(QEvent* event)
{
    // The pointer resting on a row whose label is cut shows the whole label.
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        if (isLabelElided()) QToolTip::showText(help->globalPos(), fields_.label, this, rect());
        else QToolTip::hideText();
        // The event is consumed in both cases, so a tooltip event never reaches
        // TappableWidget::event.
        return true;
    }
    return TappableWidget::event(event);
}

QSize MenuClickableRow::sizeHint() const
{
    // A 100-px label with no command gives 13 + 100 + 13 = 126; with a 40-px hint it gives 13 +
    // 100 + 8 + 40 + 7 = 168.
    int width = leadingInset + QFontMetrics(labelFont()).horizontalAdvance(fields_.label);
    if (const auto hint = commandHint())
        width += labelHintSpacing + QFontMetrics(menufonts::hint()).horizontalAdvance(*hint) + trailingInsetWithCommand;
    else
        width += trailingInsetWithoutCommand;
    return {width, rowHeight};
}

QSize MenuClickableRow::minimumSizeHint() const
{
    // A zero minimum width lets the layout narrow the row below its hint; the label then elides.
    return {0, rowHeight};
}

void MenuClickableRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath background;
    background.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    painter.fillPath(background, currentBackground());

    if (const auto hint = commandHint()) {
        painter.setFont(menufonts::hint());
        QColor hintColor = SemanticColor::secondary().resolved(palette());
        // The hint uses the secondary colour, with its alpha scaled further by hintOpacity for the
        // palette's colour scheme.
        hintColor.setAlphaF(float(hintColor.alphaF() * hintOpacity(colorSchemeOf(palette()))));
        painter.setPen(hintColor);
        // Right-aligned in contentRect, the hint sits at the right inset, past where labelRect
        // ends.
        painter.drawText(contentRect(), Qt::AlignRight | Qt::AlignVCenter, *hint);
    }
    painter.setFont(labelFont());
    painter.setPen(fields_.foregroundColor.resolved(palette()));
    painter.drawText(labelRect(), Qt::AlignLeft | Qt::AlignVCenter, shownLabel());
}
