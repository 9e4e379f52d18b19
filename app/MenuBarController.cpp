/*
 * Holds the menu-bar window's open flag and keyboard mode, and turns keyboard picks into engine
 * lock or unlock calls. Every assignment to either value is emitted, even an unchanged one. The
 * constructor hooks clearSelectionWhenClosed to the open signal, so any close ends the keyboard
 * mode one turn later. Device lists come from the database through visibleDevices; what is
 * selected and why comes from AudioDeviceManager.
 */
#include "app/MenuBarController.h"

#include "app/VisibleDevices.h"
#include "engine/AudioDeviceManager.h"
#include "store/RealmService.h"

#include <QTimer>

MenuBarController& MenuBarController::shared()
{
    // Braces evaluate in order: the engine first, then the database handle.
    static MenuBarController instance{AudioDeviceManager::shared(), RealmService::shared().realm()};
    return instance;
}

MenuBarController::MenuBarController(AudioDeviceManager& audioDeviceManager, Realm& realm, QObject* parent)
    : QObject(parent), audioDeviceManager_(audioDeviceManager), realm_(realm)
{
    connect(this, &MenuBarController::isMenuOpenChanged, this, &MenuBarController::clearSelectionWhenClosed);
    // The menu starts closed, so one clearing is already scheduled at construction.
    clearSelectionWhenClosed(isMenuOpen_);
}

void MenuBarController::setMenuOpen(bool open)
{
    isMenuOpen_ = open;
    emit isMenuOpenChanged(open);
}

void MenuBarController::setKeyboardSelectionType(std::optional<DeviceType> type)
{
    keyboardSelectionType_ = type;
    emit keyboardSelectionTypeChanged();
}

void MenuBarController::clearSelectionWhenClosed(bool isMenuOpen)
{
    // After the close itself, in a later turn; the timer dies with the controller.
    if (!isMenuOpen) QTimer::singleShot(0, this, [this] { setKeyboardSelectionType(std::nullopt); });
}

void MenuBarController::handleEscape()
{
    if (keyboardSelectionType_) setKeyboardSelectionType(std::nullopt);
    else setMenuOpen(false);
}

void MenuBarController::toggleKeyboardSelection(DeviceType type)
{
    // Pressing the same list's key again leaves the mode; the other list's key switches to that
    // list.
    setKeyboardSelectionType(keyboardSelectionType_ == type ? std::nullopt : std::optional(type));
}

std::vector<AudioDevice> MenuBarController::visibleDevices(DeviceType type) const
{
    return ::visibleDevices(realm_, type, showDisconnectedDevices());
}

void MenuBarController::selectDeviceByNumber(std::int64_t n)
{
    // Only digits 1 to 9 count, and only while a list is chosen.
    if (!keyboardSelectionType_ || n < 1 || n > 9) return;
    const DeviceType type = *keyboardSelectionType_;
    const std::vector<AudioDevice> devices = visibleDevices(type);
    // With two visible devices, a 3 stops here and nothing changes.
    if (std::int64_t(devices.size()) < n) return;
    const AudioDevice& device = devices[std::size_t(n - 1)];
    if (!device.isConnected || audioDeviceManager_.unselectableDeviceUids().contains(device.uid)) return;

    const bool input = type == DeviceType::input;
    const quint32 selectedId = input ? audioDeviceManager_.UiSelectedInputId() : audioDeviceManager_.UiSelectedOutputId();
    const DeviceSelectionReason reason =
        input ? audioDeviceManager_.inputSelectionReason() : audioDeviceManager_.outputSelectionReason();
    // A negative id is never taken as selected; the cast alone would turn it into a large unsigned
    // number.
    const bool isSelected = device.id >= 0 && quint32(device.id) == selectedId;
    // Choosing the device that is already selected and locked releases the lock; any other choice
    // locks the chosen device.
    if (isSelected && reason == DeviceSelectionReason::locked) audioDeviceManager_.unlockDevice(type);
    else audioDeviceManager_.lockDevice(type, AudioObjectID(device.id));
    // Every completed choice leaves the keyboard mode.
    setKeyboardSelectionType(std::nullopt);
}
