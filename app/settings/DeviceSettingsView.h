#pragma once
// The Devices tab: pick Output or Input and edit that direction's priority list. Every stored
// device having the direction is listed (hidden and disconnected ones too) in priority order.
// A reorder writes the priorities 0..n-1 in table order and reselects the default devices at
// once; a row's switch shows or hides the device in the direction's menu-bar list. The tab
// keeps no copy of the devices: it reads them anew, with the user's changes still waiting in the
// write queue drawn over them, and renders again after every commit and every change of the queue.

#include "app/settings/NSTableDeviceList.h"
#include "store/Realm.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class SegmentedControl;

// What the tab works on: the database, the reselection after a reorder (once the write queue has
// drained, so a run of held reorders asks once) and the forgetting.
struct DeviceSettingsServices {
    Realm* realm = nullptr;
    std::function<void()> updateSelectedDevices;
    ForgetDevices forgetDevices;

    // The shared database handle and device manager.
    static DeviceSettingsServices shared();
};

class DeviceSettingsView : public QWidget {
    Q_OBJECT
public:
    explicit DeviceSettingsView(DeviceSettingsServices services = DeviceSettingsServices::shared(),
                                QWidget* parent = nullptr);
    ~DeviceSettingsView() override;

    // 1: the Input list; 0 and anything else: the Output list.
    std::int64_t selectedTab() const { return selectedTab_; }
    void setSelectedTab(std::int64_t tab);

    // The table's rows for the current direction, read anew at every call.
    std::vector<AudioDevice> sortedDevices() const;
    // The table's onMove: uids of all rows in their new order.
    void moveDevices(const QStringList& uids);
    // The table's onToggleVisibility.
    void setDeviceVisibility(const QString& uid, bool visible);

    NSTableDeviceList::Coordinator& coordinator() const { return *coordinator_; }
    DeselectOnEscTableView* deviceTable() const { return table_; }
    SegmentedControl* directionPicker() const { return picker_; }

private:
    bool showsInput() const { return selectedTab_ == 1; }
    std::optional<AudioDevice> listedDevice(const QString& uid) const;
    // Hands the table a fresh description of the rows.
    void render();

    DeviceSettingsServices services_;
    Results<AudioDevice> audioDevices_;
    std::int64_t selectedTab_ = 0;
    std::unique_ptr<NSTableDeviceList::Coordinator> coordinator_;
    DeselectOnEscTableView* table_ = nullptr;
    SegmentedControl* picker_ = nullptr;
};

// The frame around the table: rounded corners (radius 6), a 1-pixel line in the primary
// colour at opacity 0.2, the table clipped to it.
class RoundedTableFrame : public QWidget {
    Q_OBJECT
public:
    explicit RoundedTableFrame(QWidget* content, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* content_;
};
