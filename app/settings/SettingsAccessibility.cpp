/*
 * Gives assistive technologies a view of the device table and its switches through a factory that
 * QAccessible consults by class name. The table interface lists the column headers first and then
 * the cells row by row. Each cell interface is made on first request, registered, and kept by id
 * in a map keyed by (row, column) until the table interface is destroyed. Cells stand for places
 * and ask the view's model and coordinator each time, so a reorder needs no update. Moves and
 * "Forget..." go to the coordinator's moveRow and forgetSelectedDevices, switches are clicked as a
 * mouse would click them, and installSettingsAccessibility registers the factory once.
 */
#include "app/settings/SettingsAccessibility.h"

#include "app/settings/DeselectOnEscTableView.h"
#include "app/settings/NSTableDeviceList.h"
#include "app/settings/ToggleSwitch.h"

#include <QAccessibleTableInterface>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPointer>

#include <algorithm>
#include <map>
#include <utility>

namespace {

using Column = NSTableDeviceListCoordinator::Column;

// The switch shown in a row's Visible cell, if any.
ToggleSwitch* switchOfRow(const DeselectOnEscTableView& view, int row)
{
    // The coordinator and the row range are checked before switchAt is asked, so a row number kept
    // by a cell after the list got shorter yields null.
    return view.coordinator && row >= 0 && row < view.coordinator->rowCount() ? view.coordinator->switchAt(row) : nullptr;
}

// The row whose Visible cell holds this switch, or -1.
int rowOfSwitch(const DeselectOnEscTableView& view, const ToggleSwitch* toggle)
{
    // A linear scan over the rows; -1 when the switch sits in no row of this table.
    const int rows = view.model() ? view.model()->rowCount() : 0;
    for (int row = 0; row < rows; ++row)
        if (switchOfRow(view, row) == toggle) return row;
    return -1;
}

QString forgetAction()
{
    return QCoreApplication::translate("SettingsAccessibility", "Forget...");
}

// Moving a row one place, the keyboard's and screen reader's counterpart of a drag.
struct RowMove {
    const char* name;
    int step;
};
// The names are only marked for translation; moveActionName translates them at use, so the
// comparison in doMoveAction matches whatever language is active. Step -1 moves toward the top.
constexpr RowMove rowMoves[] = {{QT_TRANSLATE_NOOP("SettingsAccessibility", "Move Up"), -1},
                                {QT_TRANSLATE_NOOP("SettingsAccessibility", "Move Down"), 1}};

QString moveActionName(const RowMove& move)
{
    return QCoreApplication::translate("SettingsAccessibility", move.name);
}

// The moves the row's device can make, by their action names.
QStringList moveActionsOf(const NSTableDeviceListCoordinator* coordinator, int row)
{
    QStringList names;
    for (const RowMove& move : rowMoves)
        if (coordinator && coordinator->canMoveRow(row, move.step)) names << moveActionName(move);
    return names;
}

// Runs the move that actionName names on the row; false when it names none.
bool doMoveAction(NSTableDeviceListCoordinator* coordinator, int row, const QString& actionName)
{
    for (const RowMove& move : rowMoves)
        if (actionName == moveActionName(move)) {
            if (coordinator) coordinator->moveRow(row, move.step);
            return true;
        }
    return false;
}

// One cell of the table, or (row -1) one header of a column. Cells stand for places, not
// devices: a reorder moves the devices under them, and they read what is there when asked.
class DeviceTableCell : public QAccessibleInterface,
                        public QAccessibleTableCellInterface,
                        public QAccessibleActionInterface {
public:
    // The view is held by QPointer, so a cell that outlives the table turns invalid instead of
    // dangling.
    DeviceTableCell(DeselectOnEscTableView* view, int row, int column) : view_(view), row_(row), column_(column) {}

    bool isValid() const override
    {
        // Only upper bounds are checked, so a header (row -1) stays valid while its column exists,
        // and a cell whose row vanished with a shorter list turns invalid.
        return view_ && view_->model() && row_ < view_->model()->rowCount() && column_ < view_->model()->columnCount();
    }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    QRect rect() const override
    {
        if (!isValid()) return {};
        if (isHeader()) {
            const QHeaderView* header = view_->horizontalHeader();
            // The header section in the header's viewport coordinates, at the header's full
            // height, is mapped to screen coordinates as the accessibility API expects.
            const QRect section(header->sectionViewportPosition(column_), 0, header->sectionSize(column_), header->height());
            return section.translated(header->viewport()->mapToGlobal(QPoint(0, 0)));
        }
        // visualRect is in viewport coordinates, so it is shifted by the viewport's screen origin.
        return view_->visualRect(index()).translated(view_->viewport()->mapToGlobal(QPoint(0, 0)));
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        // Only the switch can be hit; a point elsewhere in the cell, or in a cell without a
        // switch, gives null.
        QAccessibleInterface* toggle = child(0);
        return toggle && toggle->rect().contains(x, y) ? toggle : nullptr;
    }
    int childCount() const override { return switchInCell() ? 1 : 0; }
    QAccessibleInterface* child(int index) const override
    {
        ToggleSwitch* toggle = switchInCell();
        return index == 0 && toggle ? QAccessible::queryAccessibleInterface(toggle) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return child && child->object() && child->object() == switchInCell() ? 0 : -1;
    }
    QAccessibleInterface* parent() const override { return table(); }
    QString text(QAccessible::Text t) const override
    {
        if (!isValid() || t != QAccessible::Name) return {};
        const QAbstractItemModel* model = view_->model();
        if (isHeader()) return model->headerData(column_, Qt::Horizontal, Qt::DisplayRole).toString();
        // A spoken text the model supplies for the cell wins; otherwise the displayed text is
        // read.
        const QVariant spoken = model->data(index(), Qt::AccessibleTextRole);
        return spoken.isValid() ? spoken.toString() : model->data(index(), Qt::DisplayRole).toString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QAccessible::Role role() const override { return isHeader() ? QAccessible::ColumnHeader : QAccessible::Cell; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        // A cell counts as invisible when the table is hidden or its rectangle lies wholly outside
        // the viewport, for example when it is scrolled away.
        const QRect shownArea(view_->viewport()->mapToGlobal(QPoint(0, 0)), view_->viewport()->size());
        if (!view_->isVisible() || !shownArea.intersects(rect())) state.invisible = true;
        if (isHeader()) return state;
        state.selectable = true;
        state.multiSelectable = true;
        state.focusable = true;
        state.selected = isSelected();
        // Focus needs both the view's focus and this exact cell (row and column) as current index.
        state.focused = view_->hasFocus() && view_->currentIndex() == index();
        // A Visible cell mirrors its switch: checked as the switch is, disabled when the switch
        // is.
        if (const ToggleSwitch* toggle = switchInCell()) {
            state.checkable = true;
            state.checked = toggle->isChecked();
            state.disabled = !toggle->isEnabled();
        }
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TableCellInterface) return static_cast<QAccessibleTableCellInterface*>(this);
        if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    // The cell.
    bool isSelected() const override
    {
        // Selection is by whole rows, so every cell of a selected row reports itself selected.
        return isValid() && !isHeader() && view_->selectionModel()->isRowSelected(row_, view_->rootIndex());
    }
    QList<QAccessibleInterface*> columnHeaderCells() const override
    {
        QAccessibleTableInterface* cells = table() ? table()->tableInterface() : nullptr;
        if (isHeader() || !cells) return {};
        // The headers are the table's first children, so child(column_) is this column's header.
        return {static_cast<QAccessibleInterface*>(table())->child(column_)};
    }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return column_; }
    int rowIndex() const override { return row_; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override
    {
        return view_ ? QAccessible::queryAccessibleInterface(view_.data()) : nullptr;
    }

    // Its actions: the switch of a Visible cell does what a click does; any other cell selects
    // or unselects its row, as a click on it does with Ctrl held. Every cell moves its row's
    // device up or down one place where it can go.
    QStringList actionNames() const override
    {
        if (!isValid() || isHeader()) return {};
        // The toggle action is offered on every cell; in a Name cell it flips the row's selection.
        return QStringList{toggleAction()} << moveActionsOf(view_->coordinator, row_);
    }
    void doAction(const QString& actionName) override
    {
        if (!isValid() || isHeader()) return;
        // Move names are tried first; a name that is neither a move nor the toggle does nothing.
        if (doMoveAction(view_->coordinator, row_, actionName) || actionName != toggleAction()) return;
        if (ToggleSwitch* toggle = switchInCell()) {
            // A disabled switch ignores the action rather than falling through to selection.
            if (toggle->isEnabled()) toggle->click();
            return;
        }
        // Toggle with Rows flips this whole row and leaves the other rows' selection alone.
        view_->selectionModel()->select(index(), QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    bool isHeader() const { return row_ < 0; }
    QModelIndex index() const { return view_->model()->index(row_, column_, view_->rootIndex()); }
    ToggleSwitch* switchInCell() const
    {
        return isValid() && !isHeader() && column_ == Column::visibleColumn ? switchOfRow(*view_, row_) : nullptr;
    }

    QPointer<DeselectOnEscTableView> view_;
    int row_;
    int column_;
};

// The table: its children are the headers of its columns, then its cells row by row.
class DeviceTableAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit DeviceTableAccessible(DeselectOnEscTableView* view) : QAccessibleWidget(view, QAccessible::Table) {}
    ~DeviceTableAccessible() override
    {
        // The registered cell interfaces belong to nothing else, so each is deleted through its id
        // here.
        for (const auto& [place, id] : cells_) QAccessible::deleteAccessibleInterface(id);
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TableInterface) return static_cast<QAccessibleTableInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // One extra row of children holds the headers: 3 devices and 2 columns give (3 + 1) * 2 = 8
    // children.
    int childCount() const override { return (rowCount() + 1) * columnCount(); }
    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= childCount() || columnCount() == 0) return nullptr;
        // With 2 columns, index 5 gives row 5 / 2 - 1 = 1 and column 1; indices 0 and 1 give row
        // -1, the headers.
        return cell(index / columnCount() - 1, index % columnCount());
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // A cell whose place no longer exists is invalid and so is reported as no child.
        for (const auto& [place, id] : cells_)
            if (QAccessible::accessibleInterface(id) == child && child->isValid())
                return (place.first + 1) * columnCount() + place.second;
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        // Children are tested in order, headers first, and the first rectangle holding the point
        // wins.
        for (int index = 0; index < childCount(); ++index)
            if (QAccessibleInterface* node = child(index); node->rect().contains(x, y)) return node;
        return nullptr;
    }

    // "Forget..." for the selected rows; the moves for the selected row, when one is selected
    // (a drop moves one device too).
    QStringList actionNames() const override
    {
        // "Forget..." is offered whatever the selection; the moves follow the sole selected row.
        return QAccessibleWidget::actionNames() << forgetAction() << moveActionsOf(view()->coordinator, soleSelectedRow());
    }
    void doAction(const QString& actionName) override
    {
        // A move runs on the sole selected row; "Forget..." goes to the coordinator, which
        // confirms before forgetting; any other name is left to the widget's own actions.
        if (doMoveAction(view()->coordinator, soleSelectedRow(), actionName)) return;
        if (actionName != forgetAction()) return QAccessibleWidget::doAction(actionName);
        if (NSTableDeviceListCoordinator* coordinator = view()->coordinator) coordinator->forgetSelectedDevices();
    }

    // The table.
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override
    {
        if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) return nullptr;
        return cell(row, column);
    }
    // Rows are selected whole, so 2 selected rows in 2 columns make 4 selected cells.
    int selectedCellCount() const override { return selectedRowCount() * columnCount(); }
    QList<QAccessibleInterface*> selectedCells() const override
    {
        QList<QAccessibleInterface*> cells;
        for (const int row : selectedRows())
            for (int column = 0; column < columnCount(); ++column) cells << cell(row, column);
        return cells;
    }
    QString columnDescription(int column) const override
    {
        return model() ? model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString() : QString();
    }
    int columnCount() const override { return model() ? model()->columnCount() : 0; }
    QString rowDescription(int) const override { return {}; }
    int rowCount() const override { return model() ? model()->rowCount() : 0; }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return int(selectedRows().size()); }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override
    {
        QList<int> rows;
        for (const QModelIndex& index : view()->selectionModel()->selectedRows()) rows << index.row();
        // Sorted so selectedCells and selectedRows run from the top row down, whatever order the
        // selection model keeps.
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override
    {
        return view()->selectionModel()->isRowSelected(row, view()->rootIndex());
    }
    bool selectRow(int row) override { return selectRows(row, QItemSelectionModel::Select); }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int row) override { return selectRows(row, QItemSelectionModel::Deselect); }
    bool unselectColumn(int) override { return false; }
    // Cells stand for places and read the model when asked: nothing to redo here.
    void modelChange(QAccessibleTableModelChangeEvent*) override {}

private:
    DeselectOnEscTableView* view() const { return static_cast<DeselectOnEscTableView*>(widget()); }
    const QAbstractItemModel* model() const { return view()->model(); }
    // The selected row when it is the only one, else -1.
    int soleSelectedRow() const
    {
        const QList<int> rows = selectedRows();
        return rows.size() == 1 ? rows.front() : -1;
    }

    QAccessibleInterface* cell(int row, int column) const
    {
        const std::pair place(row, column);
        // The same place gives back the same interface, so a client sees one object per cell
        // across calls.
        if (const auto known = cells_.find(place); known != cells_.end())
            return QAccessible::accessibleInterface(known->second);
        auto* made = new DeviceTableCell(view(), row, column);
        // After registration QAccessible hands out the interface by id; it lives until this
        // table's destructor deletes it.
        cells_.emplace(place, QAccessible::registerAccessibleInterface(made));
        return made;
    }
    bool selectRows(int row, QItemSelectionModel::SelectionFlag how)
    {
        // A row outside the model is refused with false; the index of column 0 with the Rows flag
        // covers the whole row.
        if (row < 0 || row >= rowCount()) return false;
        view()->selectionModel()->select(model()->index(row, 0, view()->rootIndex()), how | QItemSelectionModel::Rows);
        return true;
    }

    // Made on first use, one per place the table has had; dropped with the table.
    mutable std::map<std::pair<int, int>, QAccessible::Id> cells_;
};

// A switch: "Toggle" (and "Press") click it, so whoever listens to its clicks hears of it. In
// the device table it is the child of its row's Visible cell.
class ToggleSwitchAccessible : public QAccessibleWidget {
public:
    explicit ToggleSwitchAccessible(ToggleSwitch* toggle) : QAccessibleWidget(toggle, QAccessible::CheckBox) {}

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        // Read from the switch at each call, so the state is never stale.
        state.checked = toggle()->isChecked();
        return state;
    }
    QStringList actionNames() const override { return {toggleAction(), pressAction()}; }
    void doAction(const QString& actionName) override
    {
        if ((actionName == toggleAction() || actionName == pressAction()) && toggle()->isEnabled()) toggle()->click();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
    QAccessibleInterface* parent() const override
    {
        // Inside the device table the switch's parent is its row's Visible cell, matching
        // DeviceTableCell::child, so navigation runs table, cell, switch and back; elsewhere the
        // widget parent is used.
        if (DeselectOnEscTableView* table = tableOf()) {
            const int row = rowOfSwitch(*table, toggle());
            if (QAccessibleInterface* node = QAccessible::queryAccessibleInterface(table);
                row >= 0 && node && node->tableInterface())
                return node->tableInterface()->cellAt(row, Column::visibleColumn);
        }
        return QAccessibleWidget::parent();
    }

private:
    ToggleSwitch* toggle() const { return static_cast<ToggleSwitch*>(widget()); }
    DeselectOnEscTableView* tableOf() const
    {
        // The switch may sit several widgets deep inside its cell, so every ancestor is tried.
        for (QWidget* up = widget()->parentWidget(); up; up = up->parentWidget())
            if (auto* table = qobject_cast<DeselectOnEscTableView*>(up)) return table;
        return nullptr;
    }
};

QAccessibleInterface* settingsAccessibilityFactory(const QString& className, QObject* object)
{
    // The static_cast rests on the class name alone; returning null for other classes leaves them
    // to Qt's own factories.
    if (className == QLatin1String("DeselectOnEscTableView"))
        return new DeviceTableAccessible(static_cast<DeselectOnEscTableView*>(object));
    if (className == QLatin1String("ToggleSwitch")) return new ToggleSwitchAccessible(static_cast<ToggleSwitch*>(object));
    return nullptr;
}

} // namespace

void installSettingsAccessibility()
{
    // The function-local static initializes once, even across threads, so repeated calls never
    // install the factory twice.
    static const bool installed = [] {
        QAccessible::installFactory(settingsAccessibilityFactory);
        return true;
    }();
    (void)installed;
}
