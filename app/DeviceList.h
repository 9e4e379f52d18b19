#pragma once
// One list of the menu-bar window: a row per device, as tall as its rows up to 300 (less when
// the screen is short), then it scrolls. Rows are kept per device UID, so a redraw keeps their
// hover state.

#include "engine/DeviceTypes.h"
#include "store/Records.h"

#include <QScrollArea>

#include <map>
#include <vector>

class AudioDeviceManager;
class DeviceRow;
class MenuBarController;
class PointerFollower;
class QVBoxLayout;

class DeviceList : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int maximumListHeight = 300;

    DeviceList(DeviceType type, AudioDeviceManager& audioDeviceManager, MenuBarController& menuBarController,
               QWidget* parent = nullptr);

    // Shows the devices in this order, marking the selected one and numbering the first nine
    // when numbered is true.
    void setDevices(const std::vector<AudioDevice>& devices, quint32 selectedId, bool numbered);

    std::vector<DeviceRow*> rows() const;
    // Puts the hover highlight on the row under the pointer, if any.
    void followPointer();

    QSize sizeHint() const override;
    // One row: a window squeezed by a short screen shrinks its lists this far, then they scroll.
    QSize minimumSizeHint() const override;

private:
    DeviceType type_;
    AudioDeviceManager& audioDeviceManager_;
    MenuBarController& menuBarController_;
    QWidget* content_ = nullptr;
    QVBoxLayout* layout_ = nullptr;
    std::map<QString, DeviceRow*> rowsByUid_;
    std::vector<DeviceRow*> order_;
    PointerFollower* pointerFollower_ = nullptr;
};
