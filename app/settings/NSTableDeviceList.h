#pragma once
// The device priority table of the Devices tab: one direction's devices in the order given,
// a "Name" column and a "Visible" column with a switch per row. Rows are reordered by drag
// and drop (the drag carries the row's uid as plain text), a switch change and a reorder go
// back to the owner through callbacks, and the selected rows can be forgotten (Delete key or
// the "Forget..." context menu item) after a confirmation. Assistive technologies move a row
// one place at a time by the same road a drop takes (see SettingsAccessibility).
//
// Three pieces: NSTableDeviceList, the description the owner builds anew at every rendering;
// its Coordinator (one per table: the table's model and the target of its actions); and the
// table widget DeselectOnEscTableView (a file of its own).

#include "app/settings/DeselectOnEscTableView.h"
#include "store/Records.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QStringList>
#include <QTableView>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class DeselectOnEscTableView;
class NSTableDeviceListCoordinator;
class ToggleSwitch;

// Forgets the devices with these uids in one write; throws when that fails. Answers whether
// they are forgotten now: false while the write waits behind one another program holds (its
// outcome is then said when it lands).
using ForgetDevices = std::function<bool(const QStringList& uids)>;

struct NSTableDeviceList {
    using Coordinator = NSTableDeviceListCoordinator;

    std::vector<AudioDevice> devices;
    // 1: the Input list (switches show isInputVisible); anything else: the Output list.
    std::int64_t selectedTab = 0;
    std::function<void(const QStringList& uids)> onMove;
    std::function<void(const QString& uid, bool visible)> onToggleVisibility;

    static constexpr int rowHeight = 32;
    static constexpr int largestTableHeight = 400;
    static constexpr int nameColumnWidth = 200;
    static constexpr int visibleColumnWidth = 60;
    static constexpr int nameInset = 8;

    // forgetDevices: how the selected devices are forgotten (the shared device manager).
    std::unique_ptr<Coordinator> makeCoordinator(ForgetDevices forgetDevices = {}) const;
    // The table, owned by parent (a QTableView is its own scroll area).
    DeselectOnEscTableView* makeNSView(Coordinator& coordinator, QWidget* parent = nullptr) const;
    // Brings the coordinator and its table up to date with this description.
    void updateNSView(Coordinator& coordinator) const;
};

class NSTableDeviceListCoordinator : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { nameColumn = 0, visibleColumn = 1 };

    NSTableDeviceListCoordinator(NSTableDeviceList parent, ForgetDevices forgetDevices);

    const NSTableDeviceList& parent() const { return parent_; }
    const std::vector<AudioDevice>& devices() const { return devices_; }
    std::int64_t selectedTab() const { return selectedTab_; }
    DeselectOnEscTableView* tableView() const { return tableView_; }

    // Model (the table's data source).
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    // The uid of the first dragged row, as plain text.
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;
    // Any drag that carries plain text may be dropped, from this table or from elsewhere.
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    // Every drop lands above a row (row -1: below the last one).
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

    // The uid of a row's device.
    QString pasteboardWriter(int row) const;
    // Moves the listed device whose uid equals text to the gap above row (0..count) and hands
    // the whole new uid order to onMove. False (and nothing called) when no row has that uid.
    bool acceptDrop(const QString& text, int row);
    // Whether the row's device can go one place up (step -1) or down (step 1).
    bool canMoveRow(int row, int step) const;
    // Moves the row's device one place up (step -1) or down (step 1) as a drop there would, then
    // selects it where it now stands, so the next move takes it further. False (and nothing
    // called) when it cannot go that way.
    bool moveRow(int row, int step);
    // A row's switch changed.
    void toggleChanged(ToggleSwitch* sender);
    void forgetFromMenu();
    // Confirms, then forgets the selected devices; shows the error when that fails.
    void forgetSelectedDevices();
    // Rows times their height plus the header, at most 400 and at most the height limit; 0
    // without a table.
    int tableHeight() const;
    // The table scrolls rather than grow past this (never below two rows); the settings window
    // sets it so that it fits the screen.
    void setHeightLimit(int height);
    // Scrolls to the first row on a later turn of the event loop.
    void scrollToTop();
    // The switch of a row (null without one).
    ToggleSwitch* switchAt(int row) const;
    // Each switch is drawn for its row's selection state.
    void showSelectionOnSwitches();

private:
    friend struct NSTableDeviceList;
    void setDevices(std::vector<AudioDevice> devices, std::int64_t selectedTab);
    // A fresh switch for every row of the Visible column (cells are never reused).
    void makeCells();
    // Each switch shows its device's visibility in the direction shown.
    void showVisibilityOnSwitches();
    QWidget* makeVisibleCell(int row);

    NSTableDeviceList parent_;
    std::vector<AudioDevice> devices_;
    std::int64_t selectedTab_ = 0;
    QPointer<DeselectOnEscTableView> tableView_;
    ForgetDevices forgetDevices_;
    int heightLimit_ = NSTableDeviceList::largestTableHeight;
};
