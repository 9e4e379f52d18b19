#pragma once
// A symbol image of the assets in a semantic colour, with padding; clickable when given an
// action, and telling when the pointer enters or leaves it.

#include "app/Appearance.h"
#include "app/TappableWidget.h"

#include <QMargins>
#include <QWidget>

#include <functional>

class SymbolView : public TappableWidget {
    Q_OBJECT
public:
    SymbolView(QString symbolName, int symbolSize, SemanticColor color, QMargins padding, QWidget* parent = nullptr);

    void setSymbol(const QString& symbolName, SemanticColor color);
    void setBackground(std::optional<SemanticColor> background, int cornerRadius);
    const QString& symbolName() const { return symbolName_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbolName_;
    int symbolSize_;
    SemanticColor color_;
    QMargins padding_;
    std::optional<SemanticColor> background_;
    int cornerRadius_ = 0;
};
