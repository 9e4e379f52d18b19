/*
 * Implements the device table widget and its header, which draws the name column's title shifted
 * right by the names' inset. A left press records the row that a later startDrag carries, and that
 * row's data comes from the coordinator. Drag events over the viewport, and over the header
 * through eventFilter, keep two pieces of shared state up to date: dropGap_, which paintEvent
 * draws as a line, and the edge-scroll timer with its direction. Every drop goes through dropAt,
 * which clears both and hands the data to the coordinator. The coordinator is a QPointer and may
 * be null, so each use of it is checked first.
 */
#include "app/settings/DeselectOnEscTableView.h"

#include "app/settings/NSTableDeviceList.h"

#include <QContextMenuEvent>
#include <QDrag>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

// ---- Header -------------------------------------------------------------------------------------

IndentedHeaderView::IndentedHeaderView(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}

// Only the name column is painted by hand: its background covers the full section, and its label
// goes into a rect moved right by nameInset. Other columns use the default painting.
void IndentedHeaderView::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    if (logicalIndex != NSTableDeviceListCoordinator::nameColumn) {
        QHeaderView::paintSection(painter, rect, logicalIndex);
        return;
    }
    QStyleOptionHeader option;
    initStyleOptionForIndex(&option, logicalIndex);
    option.rect = rect;
    // The background is drawn over the whole rect first, so the inset leaves no unpainted strip at
    // the left.
    style()->drawControl(QStyle::CE_HeaderSection, &option, painter, this);
    option.rect = rect.adjusted(NSTableDeviceList::nameInset, 0, 0, 0);
    style()->drawControl(QStyle::CE_HeaderLabel, &option, painter, this);
}

// ---- Table ----------------------------------------------------------------------------------------

DeselectOnEscTableView::DeselectOnEscTableView(QWidget* parent) : QTableView(parent)
{
    // The table scrolls by itself while a drag hovers near its edges or over its header
    // (the item view's own scrolling stops where the header begins).
    setAutoScroll(false);
    // Each tick moves the vertical scroll bar by edgeScrollStep in the stored direction. While a
    // drag hovers over the header, that is -12 every 30 ms.
    edgeScroll_.setInterval(edgeScrollIntervalMs);
    connect(&edgeScroll_, &QTimer::timeout, this, [this] {
        QScrollBar* bar = verticalScrollBar();
        bar->setValue(bar->value() + edgeScrollDirection_ * edgeScrollStep);
        // The timer stops at either end, so it does not keep firing with nothing left to move. A
        // later drag move restarts it through scrollWhileDragging.
        if (bar->value() == bar->minimum() || bar->value() == bar->maximum()) edgeScroll_.stop();
    });
}

// Both the header and its viewport must accept drops, and the filter watches the viewport because
// that is where the drag events arrive.
void DeselectOnEscTableView::setHorizontalHeader(QHeaderView* header)
{
    QTableView::setHorizontalHeader(header);
    header->setAcceptDrops(true);
    header->viewport()->setAcceptDrops(true);
    header->viewport()->installEventFilter(this);
}

// The direction is stored before anything else, so a change takes effect on the next tick. The
// timer is started only when idle, so repeated drag moves do not restart its interval.
void DeselectOnEscTableView::scrollWhileDragging(int direction)
{
    edgeScrollDirection_ = direction;
    if (direction == 0)
        edgeScroll_.stop();
    else if (!edgeScroll_.isActive())
        edgeScroll_.start();
}

void DeselectOnEscTableView::stopEdgeScroll()
{
    scrollWhileDragging(0);
}

bool DeselectOnEscTableView::eventFilter(QObject* watched, QEvent* event)
{
    // Events for any other object, the table's own viewport included, go to the base filter
    // unchanged.
    if (watched != horizontalHeader()->viewport()) return QTableView::eventFilter(watched, event);
    // Over the header a drag scrolls up and a drop lands first.
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so this one cast serves both event types.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (!drag->mimeData()->hasText()) {
            drag->ignore();
            return true;
        }
        drag->acceptProposedAction();
        // Gap 0 draws the line above the first row, which is where a drop on the header lands.
        setDropGap(0);
        scrollWhileDragging(-1);
        return true;
    }
    case QEvent::DragLeave:
        stopEdgeScroll();
        setDropGap(-1);
        return true;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        // Where the drop falls on the header does not matter: the row is always 0.
        dropAt(drop, 0);
        return true;
    }
    default:
        return QTableView::eventFilter(watched, event);
    }
}

void DeselectOnEscTableView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        // With nothing to deselect the key goes on, so the window can close.
        if (!selectionModel() || !selectionModel()->hasSelection()) {
            event->ignore();
            return;
        }
        clearSelection();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        // The key is accepted even without a coordinator, so Delete never reaches the base class.
        if (coordinator) coordinator->forgetSelectedDevices();
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void DeselectOnEscTableView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    // rowAt returns -1 for a press below the last row, and draggedRow then falls back to the
    // selection.
    if (event->button() == Qt::LeftButton) pressedRow_ = rowAt(event->position().toPoint().y());
    QTableView::mousePressEvent(event);
}

int DeselectOnEscTableView::draggedRow() const
{
    const QItemSelectionModel* selection = selectionModel();
    if (!selection) return -1;
    // With rows 2 and 5 selected, a press on 5 gives 5. If the pressed row is not selected, the
    // lowest selected row, 2, is used instead.
    if (pressedRow_ >= 0 && selection->isRowSelected(pressedRow_, {})) return pressedRow_;
    const QModelIndexList selected = selection->selectedRows();
    if (selected.isEmpty()) return -1;
    return std::min_element(selected.begin(), selected.end(),
                            [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); })
        ->row();
}

QMimeData* DeselectOnEscTableView::dragData() const
{
    const int row = draggedRow();
    if (!coordinator || row < 0) return nullptr;
    // The drag carries only the name-column index of a single row.
    return coordinator->mimeData({coordinator->index(row, NSTableDeviceListCoordinator::nameColumn)});
}

void DeselectOnEscTableView::contextMenuEvent(QContextMenuEvent* event)
{
    if (!forgetMenu_) return;
    forgetMenu_->popup(event->globalPos());
    event->accept();
}

QPixmap DeselectOnEscTableView::dragImage(const QList<int>& rows, QRect& bounds) const
{
    bounds = QRect();
    // Each row adds a strip the width of the viewport. Clipping to the viewport drops rows that
    // are scrolled out of sight, and if nothing is left a null pixmap is returned and startDrag
    // drags without an image.
    for (int row : rows) bounds |= QRect(0, rowViewportPosition(row), viewport()->width(), rowHeight(row));
    bounds &= viewport()->rect();
    if (bounds.isEmpty()) return {};
    const qreal ratio = devicePixelRatioF();
    // The pixmap is sized in device pixels. A 300x24 area at ratio 2.0 becomes 600x48 pixels, and
    // setDevicePixelRatio makes it draw at 300x24 again.
    QPixmap image(bounds.size() * ratio);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    for (int row : rows) {
        const QRect rowRect = QRect(0, rowViewportPosition(row), viewport()->width(), rowHeight(row)) & bounds;
        if (rowRect.isEmpty()) continue;
        // grab() draws the row with its switch as it is on screen.
        painter.drawPixmap(rowRect.topLeft() - bounds.topLeft(), viewport()->grab(rowRect));
    }
    return image;
}

void DeselectOnEscTableView::startDrag(Qt::DropActions supportedActions)
{
    // One device moves per drop: the one whose row was pressed, also when more are selected.
    const int row = draggedRow();
    // dragData calls draggedRow itself, so it carries the same row that the image shows.
    QMimeData* data = dragData();
    if (!data) return;
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    QRect bounds;
    const QPixmap image = dragImage({row}, bounds);
    if (!image.isNull()) {
        drag->setPixmap(image);
        // The hot spot is the pointer's offset from the image's top-left corner, so the image
        // stays where the row was. With the pointer at viewport y 50 and bounds starting at 40,
        // the hot spot's y is 10.
        drag->setHotSpot(viewport()->mapFromGlobal(QCursor::pos()) - bounds.topLeft());
    }
    // The owner writes the new order and the table is rebuilt from it; nothing to remove here.
    drag->exec(supportedActions, Qt::MoveAction);
    // exec blocks until the drag ends, whether by a drop or a cancel. Scrolling is stopped here in
    // case neither a leave nor a drop event stopped it.
    stopEdgeScroll();
}

int DeselectOnEscTableView::dropRowAt(const QPoint& position) const
{
    const int row = rowAt(position.y());
    // A position below the last row lands after it, at rowCount; without a model the result is 0.
    if (row < 0) return model() ? model()->rowCount() : 0;
    const int top = rowViewportPosition(row);
    // With rows 24 high, row 3 starts at 72. A drop at y 80 lies above its middle (84) and gives
    // gap 3; a drop at y 90 gives gap 4.
    return position.y() < top + rowHeight(row) / 2 ? row : row + 1;
}

void DeselectOnEscTableView::setDropGap(int row)
{
    // Every drag move calls this method, so the viewport is repainted only when the gap actually
    // changes.
    if (dropGap_ == row) return;
    dropGap_ = row;
    viewport()->update();
}

void DeselectOnEscTableView::dragEnterEvent(QDragEnterEvent* event)
{
    // The base class runs first for its own state; only text drags are then accepted.
    QTableView::dragEnterEvent(event);
    if (event->mimeData()->hasText())
        event->acceptProposedAction();
    else
        event->ignore();
}

void DeselectOnEscTableView::dragMoveEvent(QDragMoveEvent* event)
{
    QTableView::dragMoveEvent(event);
    if (!event->mimeData()->hasText()) {
        event->ignore();
        setDropGap(-1);
        stopEdgeScroll();
        return;
    }
    const int y = event->position().toPoint().y();
    const int margin = NSTableDeviceList::rowHeight / 2;
    // The margin is half a row. With rows 24 high, y < 12 scrolls up, y >= height - 12 scrolls
    // down, and anything between stops the scrolling.
    scrollWhileDragging(y < margin ? -1 : y >= viewport()->height() - margin ? 1 : 0);
    // A drag that starts in this table becomes a move. Drags from elsewhere keep their proposed
    // action.
    if (event->source() == this && (event->possibleActions() & Qt::MoveAction)) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->acceptProposedAction();
    }
    setDropGap(dropRowAt(event->position().toPoint()));
}

void DeselectOnEscTableView::dragLeaveEvent(QDragLeaveEvent* event)
{
    setDropGap(-1);
    stopEdgeScroll();
    QTableView::dragLeaveEvent(event);
}

void DeselectOnEscTableView::dropEvent(QDropEvent* event)
{
    dropAt(event, dropRowAt(event->position().toPoint()));
}

void DeselectOnEscTableView::dropAt(QDropEvent* event, int row)
{
    setDropGap(-1);
    stopEdgeScroll();
    // The base class's drop handling is never run, so the view's drag state is reset here.
    setState(NoState);
    // The gap row becomes the insert position, with column -1 and an invalid parent. Without a
    // coordinator, or when it refuses the data, the drop is ignored.
    if (coordinator && coordinator->dropMimeData(event->mimeData(), event->dropAction(), row, -1, {})) {
        if (event->source() == this) event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void DeselectOnEscTableView::paintEvent(QPaintEvent* event)
{
    QTableView::paintEvent(event);
    if (dropGap_ < 0 || !model()) return;
    const int rows = model()->rowCount();
    // A gap inside the list draws at the top of that row; a gap equal to rowCount draws at the
    // bottom of the last row, and at 0 when there are no rows. With three rows of 24 starting at
    // 0, gap 3 draws at y 72.
    const int y = dropGap_ < rows ? rowViewportPosition(dropGap_)
                                  : (rows > 0 ? rowViewportPosition(rows - 1) + rowHeight(rows - 1) : 0);
    QPainter painter(viewport());
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    // Raising y to at least 1 keeps the 2-pixel line fully visible at the top edge. The line stops
    // 4 pixels short of each side.
    painter.drawLine(QPoint(4, std::max(1, y)), QPoint(viewport()->width() - 4, std::max(1, y)));
}
