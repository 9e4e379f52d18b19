#pragma once
// The table widget of the device priority table: drag and drop of one row with an image of
// the rows as they look, the gap a drop lands in drawn as a line, scrolling while a drag
// hovers near an edge or over the header, Escape and Delete, and the "Forget..." menu. What
// the rows hold and what a drop or a forget does belong to its coordinator.

#include <QHeaderView>
#include <QMenu>
#include <QPointer>
#include <QTableView>
#include <QTimer>

class NSTableDeviceListCoordinator;

// The "Name" header, its title indented like the names below it.
class IndentedHeaderView : public QHeaderView {
    Q_OBJECT
public:
    explicit IndentedHeaderView(QWidget* parent = nullptr);

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
};

class DeselectOnEscTableView : public QTableView {
    Q_OBJECT
public:
    explicit DeselectOnEscTableView(QWidget* parent = nullptr);

    QPointer<NSTableDeviceListCoordinator> coordinator;
    void setForgetMenu(QMenu* menu) { forgetMenu_ = menu; }
    QMenu* forgetMenu() const { return forgetMenu_; }
    // Row of the gap a drop at this viewport position lands in (0..rowCount).
    int dropRowAt(const QPoint& position) const;
    // The row a drag carries: the one pressed to start it (of several selected rows, the one
    // under the pointer at the press), else the first selected; -1 when none.
    int draggedRow() const;
    // What a drag from the table carries: the dragged row's uid as plain text.
    QMimeData* dragData() const;
    void setHorizontalHeader(QHeaderView* header);
    bool isScrollingWhileDragging() const { return edgeScroll_.isActive(); }

    static constexpr int edgeScrollIntervalMs = 30;
    static constexpr int edgeScrollStep = 12;

protected:
    // Escape clears the selection (with none, it goes on to the window); Delete (and
    // Backspace) forgets the selected rows.
    void keyPressEvent(QKeyEvent* event) override;
    // A right click opens the menu without changing the selection, so "Forget..." acts on it.
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // The header's drag events: there a drag scrolls up and a drop lands first.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The drag image: the dragged rows as they look, both columns, lined up with the rows.
    QPixmap dragImage(const QList<int>& rows, QRect& bounds) const;
    void setDropGap(int row);
    void dropAt(QDropEvent* event, int row);
    // -1 scrolls up, 1 down, 0 stops, repeating while a drag hovers.
    void scrollWhileDragging(int direction);
    void stopEdgeScroll();

    QPointer<QMenu> forgetMenu_;
    int dropGap_ = -1;
    int pressedRow_ = -1;
    QTimer edgeScroll_;
    int edgeScrollDirection_ = 0;
};
