#pragma once
// A text label (several lines or rich text, unlike StyledText) drawn in a semantic colour,
// resolved from the surrounding palette each time it is drawn, so light and dark both fit.

#include "app/Appearance.h"

#include <QLabel>

class SemanticLabel : public QLabel {
    Q_OBJECT
public:
    SemanticLabel(const QString& text, SemanticColor color, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SemanticColor color_;
};
