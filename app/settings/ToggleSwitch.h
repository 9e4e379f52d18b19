#pragma once
// A small on/off switch (a checkable button drawn as a sliding knob). Both states stand out
// from what lies behind the switch, in light and dark palettes, also on a selected table row
// (whose background is the selection colour): the colours are chosen against that background.

#include <QAbstractButton>

class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override;

    // The switch lies on a selected row: it is drawn against the selection colour.
    void setOnSelectedRow(bool selected);
    bool isOnSelectedRow() const { return onSelectedRow_; }

    // The colours the switch is drawn with, for its state and palette.
    struct Colors {
        QColor background; // what lies behind the switch
        QColor track;
        QColor outline; // transparent when the track needs none
        QColor knob;
    };
    Colors colors() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool onSelectedRow_ = false;
};
