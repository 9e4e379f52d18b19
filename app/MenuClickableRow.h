#pragma once
// The clickable row of the menu-bar window: a 24-high rounded strip whose background follows
// the pointer, a label on the left and an optional command hint on the right; a click on it
// emits tapped().

#include "app/ColorResolver.h"
#include "app/TappableWidget.h"

#include <QFont>
#include <QWidget>

#include <optional>

struct MenuClickableRowFields {
    QString label;
    ColorResolverRef backgroundColor;
    SemanticColor foregroundColor = SemanticColor::primary();
    std::optional<QFont::Weight> fontWeight;
    std::optional<double> px; // accepted for callers; the geometry does not depend on it
    std::optional<double> py;
    std::optional<QString> command;
    bool showCommandPrefix = false;
};

class MenuClickableRow : public TappableWidget {
    Q_OBJECT
public:
    static constexpr int rowHeight = 24;
    static constexpr int cornerRadius = 8;
    static constexpr int leadingInset = 13;
    static constexpr int trailingInsetWithCommand = 7;
    static constexpr int trailingInsetWithoutCommand = 13;
    static constexpr int labelHintSpacing = 8;

    explicit MenuClickableRow(MenuClickableRowFields fields, QWidget* parent = nullptr);

    // New field values; the hover state is kept.
    void setFields(MenuClickableRowFields fields);
    const MenuClickableRowFields& fields() const { return fields_; }

    // The modifier this desktop names for its shortcuts, before the command.
    static QString commandPrefix() { return QStringLiteral("Ctrl+"); }
    // The hint text: "Ctrl+" + command with the prefix, command alone without, none without command.
    std::optional<QString> commandHint() const;
    QColor currentBackground() const;
    // The label as drawn: a label too long for the row is cut in the middle ("…"), before the
    // hint, which always stays readable; the whole label shows as the row's tooltip then.
    QString shownLabel() const;
    bool isLabelElided() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QFont labelFont() const;
    // Where the label and the hint are drawn.
    QRect contentRect() const;
    QRect labelRect() const;

    MenuClickableRowFields fields_;
};
