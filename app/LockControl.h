#pragma once
// The lock control in a list title: seen and clickable only while the direction is locked;
// a click gives the direction back to priority selection.

#include "app/SymbolView.h"
#include "engine/DeviceTypes.h"

class AudioDeviceManager;

class LockControl : public SymbolView {
    Q_OBJECT
public:
    LockControl(DeviceType type, AudioDeviceManager& audioDeviceManager, QWidget* parent = nullptr);

    bool isLockHovered() const { return isLockHovered_; }
    bool isLocked() const;
    // Re-reads the selection reason: shows or hides the control (its place is kept).
    void refresh();
    void unlock();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void lockHover(bool isInside);

    DeviceType type_;
    AudioDeviceManager& audioDeviceManager_;
    bool isLockHovered_ = false;
    bool wasLocked_ = false;
};
