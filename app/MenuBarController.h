#pragma once
// State of the menu-bar window that is not the engine's: whether it is open and which list
// the keyboard is choosing from, plus the window's keyboard control.

#include "engine/DeviceTypes.h"
#include "store/Records.h"

#include <QObject>

#include <cstdint>
#include <optional>
#include <vector>

class AudioDeviceManager;
class Realm;

class MenuBarController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isMenuOpen READ isMenuOpen WRITE setMenuOpen NOTIFY isMenuOpenChanged)

public:
    // The one controller of the process, on the shared engine and database.
    static MenuBarController& shared();

    MenuBarController(AudioDeviceManager& audioDeviceManager, Realm& realm, QObject* parent = nullptr);

    bool isMenuOpen() const { return isMenuOpen_; }
    // Every assignment is published; closing also clears the keyboard mode one turn later.
    void setMenuOpen(bool open);

    std::optional<DeviceType> keyboardSelectionType() const { return keyboardSelectionType_; }
    void setKeyboardSelectionType(std::optional<DeviceType> type);

    void handleEscape();
    void toggleKeyboardSelection(DeviceType type);
    void selectDeviceByNumber(std::int64_t n);
    std::vector<AudioDevice> visibleDevices(DeviceType type) const;

    AudioDeviceManager& audioDeviceManager() const { return audioDeviceManager_; }
    Realm& realm() const { return realm_; }

signals:
    void isMenuOpenChanged(bool isMenuOpen);
    void keyboardSelectionTypeChanged();

private:
    void clearSelectionWhenClosed(bool isMenuOpen);

    bool isMenuOpen_ = false;
    std::optional<DeviceType> keyboardSelectionType_;
    AudioDeviceManager& audioDeviceManager_;
    Realm& realm_;
};
