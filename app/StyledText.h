#pragma once
// A line of text drawn in a semantic colour, optionally dimmed by the appearance (the key
// hints and the version line), with padding around it.

#include "app/Appearance.h"

#include <QFont>
#include <QMargins>
#include <QWidget>

class StyledText : public QWidget {
    Q_OBJECT
public:
    enum class Dimming { none, hint }; // hint: 0.3 dark / 0.5 light

    StyledText(QString text, QFont font, SemanticColor color, QMargins padding, Dimming dimming = Dimming::none,
               QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return text_; }
    // The colour as drawn now, dimming included.
    QColor drawnColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QFont font_;
    SemanticColor color_;
    QMargins padding_;
    Dimming dimming_;
};

// The window's separator: a hairline of the primary colour at 0.1 over the separator line.
class Divider : public QWidget {
    Q_OBJECT
public:
    explicit Divider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
