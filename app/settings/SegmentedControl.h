#pragma once
// A row of joined, mutually exclusive segments; exactly one is selected.

#include <QButtonGroup>
#include <QStringList>
#include <QWidget>

class SegmentedControl : public QWidget {
    Q_OBJECT
public:
    explicit SegmentedControl(const QStringList& titles, QWidget* parent = nullptr);

    int selectedIndex() const { return group_.checkedId(); }
    // Selects without emitting selectedIndexChanged.
    void setSelectedIndex(int index);

signals:
    // The user picked another segment.
    void selectedIndexChanged(int index);

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyStyle();
    QButtonGroup group_;
};
