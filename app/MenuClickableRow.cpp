#include "app/MenuClickableRow.h"

#include "app/MenuFonts.h"

#include <QPainter>
#include <QPainterPath>

MenuClickableRow::MenuClickableRow(MenuClickableRowFields fields, QWidget* parent)
    : TappableWidget(parent), fields_(std::move(fields))
{
    setOnTap([this] {
        if (fields_.onTap) fields_.onTap();
    });
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(rowHeight);
}

void MenuClickableRow::setFields(MenuClickableRowFields fields)
{
    fields_ = std::move(fields);
    updateGeometry();
    update();
}

std::optional<QString> MenuClickableRow::commandHint() const
{
    if (!fields_.command) return std::nullopt;
    return fields_.showCommandPrefix ? QStringLiteral("⌘") + *fields_.command : *fields_.command;
}

QFont MenuClickableRow::labelFont() const
{
    return menufonts::body(fields_.fontWeight.value_or(QFont::Normal));
}

QColor MenuClickableRow::currentBackground() const
{
    return fields_.backgroundColor ? fields_.backgroundColor->resolve(isHovered()).resolved(palette()) : QColor(Qt::transparent);
}

QSize MenuClickableRow::sizeHint() const
{
    int width = leadingInset + QFontMetrics(labelFont()).horizontalAdvance(fields_.label);
    if (const auto hint = commandHint())
        width += 8 + QFontMetrics(menufonts::hint()).horizontalAdvance(*hint) + trailingInsetWithCommand;
    else
        width += trailingInsetWithoutCommand;
    return {width, rowHeight};
}

QSize MenuClickableRow::minimumSizeHint() const
{
    return {0, rowHeight};
}

void MenuClickableRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath background;
    background.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    painter.fillPath(background, currentBackground());

    const auto hint = commandHint();
    const int trailing = hint ? trailingInsetWithCommand : trailingInsetWithoutCommand;
    const QRect content = rect().adjusted(leadingInset, 0, -trailing, 0);
    if (hint) {
        painter.setFont(menufonts::hint());
        QColor hintColor = SemanticColor::secondary().resolved(palette());
        hintColor.setAlphaF(float(hintColor.alphaF() * hintOpacity(colorSchemeOf(palette()))));
        painter.setPen(hintColor);
        painter.drawText(content, Qt::AlignRight | Qt::AlignVCenter, *hint);
    }
    painter.setFont(labelFont());
    painter.setPen(fields_.foregroundColor.resolved(palette()));
    painter.drawText(content, Qt::AlignLeft | Qt::AlignVCenter, fields_.label);
}
