/*
 * Shows the audio devices of one direction as a two-column table: a name drawn by
 * DeviceNameDelegate and one ToggleSwitch cell per row. selectedTab 1 reads the input visibility
 * flags, and any other value reads the output ones. NSTableDeviceList is a description value:
 * makeCoordinator builds the model, makeNSView builds and configures the view around it, and
 * updateNSView hands the coordinator a fresh copy of the description and its devices. The
 * coordinator never changes its device list itself. Moves, switch clicks and forgets go out
 * through onMove, onToggleVisibility and the forgetDevices callback, and a new list comes in only
 * through setDevices.
 */
#include "app/settings/NSTableDeviceList.h"

#include "app/Assets.h"
#include "app/DisplayedName.h"
#include "app/settings/SettingsAccessibility.h"
#include "app/settings/ToggleSwitch.h"
#include "engine/AudioDeviceManager.h"
#include "platform/desktop/Alerts.h"
#include "store/Log.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTimer>

#include <algorithm>

namespace {

const QString plainTextType = QStringLiteral("text/plain");
// The property on each switch that holds its device's uid, read back by toggleChanged to tell
// which device a click belongs to.
const char* identifierProperty = "identifier";

// Keeps list order, so setDevices can compare two of these lists to tell whether rows kept their
// places.
QStringList uidsOf(const std::vector<AudioDevice>& devices)
{
    QStringList uids;
    uids.reserve(qsizetype(devices.size()));
    for (const AudioDevice& device : devices) uids << device.uid;
    return uids;
}

// ["a", "b"]: how a uid list is written in log entries.
QString printedUidList(const QStringList& uids)
{
    QStringList quoted;
    for (const QString& uid : uids) quoted << QLatin1Char('"') + escapedForLog(uid) + QLatin1Char('"');
    return QLatin1Char('[') + quoted.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QFont nameFont(const QFont& base)
{
    QFont font = base;
    // Names use a fixed 13-pixel size whatever the view's font size is.
    font.setPixelSize(13);
    return font;
}

// Draws a device name 8 pixels in from both sides of its cell, centred vertically.
class DeviceNameDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The style draws the row background, selection and alternating colour with the text
        // removed. The delegate then draws the text itself, so the inset and font are its own.
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        const QString text = background.text;
        background.text.clear();
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

        // The text area is inset by nameInset on each side. A name wider than what remains is cut
        // with an ellipsis on the right.
        const QRect textRect = option.rect.adjusted(NSTableDeviceList::nameInset, 0, -NSTableDeviceList::nameInset, 0);
        const QFont font = nameFont(option.font);
        const bool selected = option.state & QStyle::State_Selected;
        painter->save();
        painter->setFont(font);
        // Uses the highlighted-text colour on a selected row so the name stays readable against
        // the selection.
        painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(font).elidedText(text, Qt::ElideRight, textRect.width()));
        painter->restore();
    }
};

} // namespace

// ---- NSTableDeviceList ----------------------------------------------------------------------

std::unique_ptr<NSTableDeviceList::Coordinator> NSTableDeviceList::makeCoordinator(ForgetDevices forgetDevices) const
{
    // With no callback given, forgetting goes through the shared AudioDeviceManager; a given
    // callback replaces it.
    if (!forgetDevices)
        forgetDevices = [](const QStringList& uids) { return AudioDeviceManager::shared().forgetDevices(uids); };
    return std::make_unique<Coordinator>(*this, std::move(forgetDevices));
}

DeselectOnEscTableView* NSTableDeviceList::makeNSView(Coordinator& coordinator, QWidget* parent) const
{
    installSettingsAccessibility();
    auto* table = new DeselectOnEscTableView(parent);
    // The view and its model both point at the coordinator without owning it, so the coordinator
    // must stay alive as long as the table does.
    table->coordinator = &coordinator;

    auto* header = new IndentedHeaderView(table);
    table->setHorizontalHeader(header);
    table->setModel(&coordinator);
    table->setItemDelegateForColumn(Coordinator::nameColumn, new DeviceNameDelegate(table));
    // The names take the width the switches leave, as the table fills the tab.
    header->setSectionResizeMode(Coordinator::nameColumn, QHeaderView::Stretch);
    header->setSectionResizeMode(Coordinator::visibleColumn, QHeaderView::Fixed);
    // The minimum applies to every section, so no column can shrink below visibleColumnWidth.
    header->setMinimumSectionSize(visibleColumnWidth);
    header->resizeSection(Coordinator::nameColumn, nameColumnWidth);
    // Wider where a large font needs it, so the title is never cut.
    header->resizeSection(Coordinator::visibleColumn,
                          std::max(visibleColumnWidth, header->sectionSizeHint(Coordinator::visibleColumn)));
    header->setSectionsMovable(false);
    header->setSectionsClickable(false);
    header->setHighlightSections(false);
    table->verticalHeader()->hide();

    // Dragging rows within the table is how devices are reordered. The viewport must accept drops
    // too, because drop events arrive there.
    table->setDragEnabled(true);
    table->setAcceptDrops(true);
    table->viewport()->setAcceptDrops(true);
    table->setDragDropMode(QAbstractItemView::DragDrop);
    table->setDefaultDropAction(Qt::MoveAction);
    table->setDropIndicatorShown(false); // the table draws its own gap line
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setAlternatingRowColors(true);
    // Every row is exactly rowHeight, which tableHeight relies on when it multiplies by the row
    // count.
    table->verticalHeader()->setMinimumSectionSize(rowHeight);
    table->verticalHeader()->setDefaultSectionSize(rowHeight);
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->setShowGrid(false);
    table->setWordWrap(false);
    table->setFrameShape(QFrame::NoFrame);
    table->setContentsMargins(0, 0, 0, 0);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);

    table->setFixedHeight(coordinator.tableHeight()); // 0 until the first update
    // makeCells, the selection slot and tableHeight all need this pointer and do nothing or return
    // 0 until it is set, which is why the fixed height above starts at 0.
    coordinator.tableView_ = table;
    // Each selection change tells every switch whether its row is selected.
    QObject::connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, &coordinator,
                     &Coordinator::showSelectionOnSwitches);

    auto* menu = new QMenu(table);
    // A 16 by 16 trash symbol in the window text colour, drawn at the screen's pixel ratio.
    const QPixmap trash = symbolPixmap(QStringLiteral("trash"), QSize(16, 16),
                                       table->palette().color(QPalette::WindowText), table->devicePixelRatioF());
    QAction* forget = menu->addAction(QIcon(trash), QObject::tr("Forget..."));
    QObject::connect(forget, &QAction::triggered, &coordinator, &Coordinator::forgetFromMenu);
    table->setForgetMenu(menu);

    // Switch cells need the view, so they are made only now. The scroll to the top waits for the
    // next event-loop turn.
    coordinator.makeCells();
    coordinator.scrollToTop();
    return table;
}

void NSTableDeviceList::updateNSView(Coordinator& coordinator) const
{
    // Takes the latest description, so later moves and switch clicks call the owner's current
    // callbacks.
    coordinator.parent_ = *this;
    coordinator.setDevices(devices, selectedTab);
}

// ---- Coordinator ------------------------------------------------------------------------------

NSTableDeviceListCoordinator::NSTableDeviceListCoordinator(NSTableDeviceList parent, ForgetDevices forgetDevices)
    : parent_(std::move(parent)), devices_(parent_.devices), selectedTab_(parent_.selectedTab),
      forgetDevices_(std::move(forgetDevices))
{
}

void NSTableDeviceListCoordinator::setDevices(std::vector<AudioDevice> devices, std::int64_t selectedTab)
{
    // Compares uids in order: the same devices in a new order, an added device and a removed
    // device all count as changed.
    const bool orderChanged = uidsOf(devices_) != uidsOf(devices);
    // The switches were built for one direction; showing the other needs new ones.
    const bool directionChanged = selectedTab_ != selectedTab;
    // Rows whose order stays keep their cells, so a switch change does not rebuild the table;
    // what they show (a name, a visibility changed elsewhere) is brought up to date instead.
    const bool rebuild = orderChanged || directionChanged;
    // A model reset makes attached views drop their old indexes and index widgets, which is why
    // makeCells follows every rebuild below.
    if (rebuild) beginResetModel();
    devices_ = std::move(devices);
    selectedTab_ = selectedTab;
    if (rebuild) endResetModel();
    else if (!devices_.empty()) emit dataChanged(index(0, nameColumn), index(rowCount() - 1, visibleColumn));
    if (!tableView_) return;
    // The height follows the new row count, within the caps that tableHeight applies.
    tableView_->setFixedHeight(tableHeight());
    if (rebuild) makeCells();
    else showVisibilityOnSwitches();
    // A new direction starts at the top of the list.
    if (directionChanged) scrollToTop();
}

void NSTableDeviceListCoordinator::showVisibilityOnSwitches()
{
    // Only sets the checked state of existing switches; a row without a switch is skipped.
    for (int row = 0; row < rowCount(); ++row)
        if (ToggleSwitch* toggle = switchAt(row)) {
            const AudioDevice& device = devices_[size_t(row)];
            toggle->setChecked(selectedTab_ == 1 ? device.isInputVisible : device.isOutputVisible);
        }
}

int NSTableDeviceListCoordinator::rowCount(const QModelIndex& parent) const
{
    // A flat list: only the invisible root has children.
    return parent.isValid() ? 0 : int(devices_.size());
}

int NSTableDeviceListCoordinator::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant NSTableDeviceListCoordinator::data(const QModelIndex& index, int role) const
{
    // The row check rejects an index kept from before the list shrank.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    if (index.column() == visibleColumn) {
        // Assistive technologies read the cell's switch through the cell; its name says what it shows.
        if (role != Qt::AccessibleTextRole) return {};
        const AudioDevice& device = devices_[size_t(index.row())];
        return (selectedTab_ == 1 ? device.isInputVisible : device.isOutputVisible) ? tr("Visible") : tr("Hidden");
    }
    if (index.column() != nameColumn) return {};
    // The tooltip repeats the displayed name, so a name cut short by the delegate's ellipsis can
    // still be read whole.
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return displayedName(devices_[size_t(index.row())].label);
    if (role == Qt::AccessibleTextRole) return spokenName(devices_[size_t(index.row())].label);
    return {};
}

QVariant NSTableDeviceListCoordinator::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal) return {};
    if (role == Qt::DisplayRole) return section == nameColumn ? tr("Name") : tr("Visible");
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(section == nameColumn ? Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter)
                                                         : Qt::Alignment(Qt::AlignCenter));
    return {};
}

Qt::ItemFlags NSTableDeviceListCoordinator::flags(const QModelIndex& index) const
{
    // Rows are not drop targets themselves: every drop lands between rows.
    if (!index.isValid()) return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

QStringList NSTableDeviceListCoordinator::mimeTypes() const
{
    return {plainTextType};
}

// indexes hold both columns of each selected row, so the topmost row is found over all of them.
// Only that row travels, as its uid in plain text, even when several rows are selected.
QMimeData* NSTableDeviceListCoordinator::mimeData(const QModelIndexList& indexes) const
{
    if (indexes.isEmpty()) return nullptr;
    int first = indexes.first().row();
    for (const QModelIndex& index : indexes) first = std::min(first, index.row());
    auto* data = new QMimeData;
    data->setText(pasteboardWriter(first));
    return data;
}

Qt::DropActions NSTableDeviceListCoordinator::supportedDragActions() const
{
    return Qt::MoveAction;
}

Qt::DropActions NSTableDeviceListCoordinator::supportedDropActions() const
{
    // Copy is accepted as well as move; both reach acceptDrop, which reorders in either case.
    return Qt::MoveAction | Qt::CopyAction;
}

bool NSTableDeviceListCoordinator::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int,
                                                   const QModelIndex&) const
{
    // Any text passes here; whether it names a device in this list is decided in acceptDrop.
    return data && data->hasText();
}

bool NSTableDeviceListCoordinator::dropMimeData(const QMimeData* data, Qt::DropAction, int row, int,
                                                const QModelIndex& parent)
{
    if (!data || !data->hasText()) return false;
    if (parent.isValid()) row = parent.row(); // a drop on a row lands above it
    // A row of -1, as for a drop on the empty space below the rows, or any out-of-range row
    // appends at the end.
    if (row < 0 || row > rowCount()) row = rowCount();
    return acceptDrop(data->text(), row);
}

QString NSTableDeviceListCoordinator::pasteboardWriter(int row) const
{
    return devices_.at(size_t(row)).uid;
}

// row is a gap index, from 0 above the first row to rowCount below the last. The device is taken
// out first, so a gap below its old place shifts up by one. For example, with rows a, b, c, d,
// dropping a into gap 3 removes it to give b, c, d, then inserts it at index 2, giving b, c, a, d.
bool NSTableDeviceListCoordinator::acceptDrop(const QString& text, int row)
{
    const auto found = std::find_if(devices_.begin(), devices_.end(),
                                    [&](const AudioDevice& device) { return device.uid == text; });
    // Text that names no device in this list, such as a drag from elsewhere, is refused.
    if (found == devices_.end()) return false;
    const int from = int(found - devices_.begin());
    row = std::clamp(row, 0, rowCount());
    // The new order is built on a copy and only reported through onMove. devices_ keeps the old
    // order until the owner calls setDevices.
    std::vector<AudioDevice> reordered = devices_;
    const AudioDevice moved = reordered[size_t(from)];
    reordered.erase(reordered.begin() + from);
    const int to = from < row ? row - 1 : row;
    reordered.insert(reordered.begin() + to, moved);
    if (parent_.onMove) parent_.onMove(uidsOf(reordered));
    return true;
}

bool NSTableDeviceListCoordinator::canMoveRow(int row, int step) const
{
    const int to = row + step;
    // Allows only one step up or down, with both the start and the target inside the list.
    return (step == -1 || step == 1) && row >= 0 && row < rowCount() && to >= 0 && to < rowCount();
}

bool NSTableDeviceListCoordinator::moveRow(int row, int step)
{
    if (!canMoveRow(row, step)) return false;
    // For example, moving row 2 up asks for gap 1 and lands at index 1. Moving it down asks for
    // gap 4, which acceptDrop turns into index 3 once the row is taken out.
    const QString uid = pasteboardWriter(row);
    // The gap a drop would land in: above the row before, or below the row after.
    if (!acceptDrop(uid, step < 0 ? row - 1 : row + 2)) return false;
    // The owner has rendered the new order by now, unless the write failed (then the device
    // stays where it was and nothing is selected for it).
    const int to = row + step;
    // Selects the moved row only when devices_ already shows this uid at the target.
    if (tableView_ && to < rowCount() && devices_[size_t(to)].uid == uid) {
        const QModelIndex moved = index(to, nameColumn);
        tableView_->selectionModel()->setCurrentIndex(
            moved, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        tableView_->scrollTo(moved);
    }
    return true;
}

void NSTableDeviceListCoordinator::toggleChanged(ToggleSwitch* sender)
{
    if (!sender) return;
    // The device is identified by the uid stored on the switch when it was made, not by the
    // switch's current row.
    const QString uid = sender->property(identifierProperty).toString();
    // A switch without a uid is ignored.
    if (uid.isEmpty()) return;
    if (parent_.onToggleVisibility) parent_.onToggleVisibility(uid, sender->isChecked());
}

void NSTableDeviceListCoordinator::forgetFromMenu()
{
    forgetSelectedDevices();
}

void NSTableDeviceListCoordinator::forgetSelectedDevices()
{
    if (!tableView_) return;
    QList<int> rows;
    // selectedRows gives one index per fully selected row. Sorting makes the dialog and the forget
    // call follow list order.
    for (const QModelIndex& index : tableView_->selectionModel()->selectedRows()) rows << index.row();
    if (rows.isEmpty()) return;
    std::sort(rows.begin(), rows.end());

    std::vector<AudioDevice> selected;
    for (int row : rows)
        if (row >= 0 && row < rowCount()) selected.push_back(devices_[size_t(row)]);
    if (selected.empty()) return;
    const QStringList uids = uidsOf(selected);

    AlertRequest confirmation;
    confirmation.style = AlertStyle::warning;
    // A single device is named in the question; several are counted, e.g. 3 selected rows ask
    // about forgetting 3 devices.
    if (selected.size() == 1) {
        confirmation.messageText = tr("Are you sure you want to forget \"%1\"?").arg(displayedName(selected.front().label));
        confirmation.informativeText =
            tr("This device will be forgotten. If you reconnect it, it will show up as a new device.");
    } else {
        confirmation.messageText = tr("Are you sure you want to forget %1 devices?").arg(selected.size());
        confirmation.informativeText = tr("This action will forget all selected devices. If you reconnect them, "
                                          "they will show up in the list as new devices.");
    }
    confirmation.buttons = {tr("Forget"), tr("Cancel")};
    // Only the first button, Forget at index 0, goes on; Cancel or any other answer leaves the
    // devices alone.
    confirmation.cancelButton = 1;
    if (runModalAlert(confirmation) != 0) return;

    QString failure;
    QString failureDescription;
    // A false result from forgetDevices_ ends here without a log entry; only an exception leads to
    // the error alert.
    try {
        if (forgetDevices_(uids)) log(QStringLiteral("[Forget] Deleted devices: ") + printedUidList(uids));
        return;
    } catch (const RealmError& error) {
        // The log wraps a RealmError with its type name, while the alert shows only its
        // description.
        failure = QStringLiteral("RealmError(\"%1\")").arg(error.localizedDescription());
        failureDescription = error.localizedDescription();
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
        failureDescription = failure;
    }
    log(QStringLiteral("[Forget] Error deleting devices: ") + failure);
    AlertRequest alert;
    alert.style = AlertStyle::critical;
    alert.messageText = tr("Error");
    alert.informativeText = tr("Failed to forget device(s): %1").arg(failureDescription);
    runModalAlert(alert);
}

// The header plus all rows, capped by largestTableHeight and by heightLimit_, but the height limit
// never cuts it below the header plus two rows. For example, with a header of 20, rows of 24, 10
// rows and heightLimit_ 50: height is 260, limit is max(50, 68) = 68, and the result is 68 unless
// largestTableHeight is smaller.
int NSTableDeviceListCoordinator::tableHeight() const
{
    if (!tableView_) return 0;
    const QHeaderView* header = tableView_->horizontalHeader();
    // A hidden header adds nothing.
    const int headerHeight = header && !header->isHidden() ? header->sizeHint().height() : 0;
    const int height = NSTableDeviceList::rowHeight * rowCount() + headerHeight;
    const int limit = std::max(heightLimit_, headerHeight + 2 * NSTableDeviceList::rowHeight);
    return std::min({height, NSTableDeviceList::largestTableHeight, limit});
}

void NSTableDeviceListCoordinator::setHeightLimit(int height)
{
    // Stored even before the view exists, so the first sizing already honours it.
    heightLimit_ = height;
    if (tableView_) tableView_->setFixedHeight(tableHeight());
}

void NSTableDeviceListCoordinator::scrollToTop()
{
    // Runs on the next event-loop turn and is dropped if the coordinator is destroyed first; the
    // view pointer is checked again at that point.
    QTimer::singleShot(0, this, [this] {
        if (tableView_) tableView_->scrollToTop();
    });
}

void NSTableDeviceListCoordinator::makeCells()
{
    if (!tableView_) return;
    // Names the table after the direction it shows.
    tableView_->setAccessibleName(selectedTab_ == 1 ? tr("Input Devices") : tr("Output Devices"));
    for (int row = 0; row < rowCount(); ++row)
        tableView_->setIndexWidget(index(row, visibleColumn), makeVisibleCell(row));
    showSelectionOnSwitches();
}

ToggleSwitch* NSTableDeviceListCoordinator::switchAt(int row) const
{
    if (!tableView_) return nullptr;
    QWidget* cell = tableView_->indexWidget(index(row, visibleColumn));
    // The switch sits inside a wrapper cell that centres it, so it is found as that cell's child.
    return cell ? cell->findChild<ToggleSwitch*>() : nullptr;
}

void NSTableDeviceListCoordinator::showSelectionOnSwitches()
{
    if (!tableView_ || !tableView_->selectionModel()) return;
    for (int row = 0; row < rowCount(); ++row)
        if (ToggleSwitch* toggle = switchAt(row))
            toggle->setOnSelectedRow(tableView_->selectionModel()->isRowSelected(row, {}));
}

QWidget* NSTableDeviceListCoordinator::makeVisibleCell(int row)
{
    // row must be inside devices_; the callers loop only over 0 to rowCount().
    const AudioDevice& device = devices_[size_t(row)];
    auto* cell = new QWidget;
    auto* layout = new QHBoxLayout(cell);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* toggle = new ToggleSwitch(cell);
    toggle->setBackgroundRole(QPalette::Base); // it lies on a row of the list
    toggle->setChecked(selectedTab_ == 1 ? device.isInputVisible : device.isOutputVisible);
    toggle->setProperty(identifierProperty, device.uid);
    toggle->setAccessibleName(tr("Visible: %1").arg(spokenName(device.label)));
    // A click passes the switch's new state through toggleChanged to the owner, which decides what
    // is stored.
    connect(toggle, &ToggleSwitch::clicked, this, [this, toggle] { toggleChanged(toggle); });
    layout->addWidget(toggle, 0, Qt::AlignCenter);
    return cell;
}
